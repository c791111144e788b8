/*
 * Stacks a 12 px demi-bold caption 6 px above the content, in a box with no margins.
 */
#include "FramedShot.h"

#include "look/AppFont.h"

#include <QLabel>
#include <QVBoxLayout>

QWidget* framedShot(const QString& title, QWidget* content, QSize size) {
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto* label = new QLabel(title);
    label->setFont(AppFont::font(12, QFont::DemiBold));
    column->addWidget(label);
    if (size.isValid()) content->setFixedSize(size);
    column->addWidget(content);
    return box;
}
