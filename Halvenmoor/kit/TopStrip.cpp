/*
 * Lays out a page's top strip as a fixed-height row that stretches sideways, with 12-px side
 * margins and 8 px between items.
 */
#include "kit/TopStrip.h"

#include <QHBoxLayout>

TopStrip::TopStrip(QWidget* parent) : QWidget(parent), m_row(new QHBoxLayout(this)) {
    setFixedHeight(kHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_row->setContentsMargins(12, 0, 12, 0);
    m_row->setSpacing(8);
}

void TopStrip::addItem(QWidget* item) {
    m_row->addWidget(item, 0, Qt::AlignVCenter);
}

void TopStrip::addStretch() {
    m_row->addStretch(1);
}
