/*
 * Builds the About window as one column whose layout fixes the window's size: icon, name, version
 * line, then a glass card. sync reads recoveredBytes and recoveredSince from the model. It runs
 * once at construction and again on the model's recovered-bytes and size-units signals, so the
 * total follows both the count and the unit setting. The card shows either the total and its
 * caption or, at zero bytes, a single sentence.
 */
#include "shell/AboutWindow.h"

#include "base/ByteSize.h"
#include "kit/AccessibleRoles.h"
#include "kit/CloseKeys.h"
#include "kit/GlassCard.h"
#include "kit/ThemedLabel.h"
#include "look/AppFont.h"
#include "look/Appearance.h"
#include "look/Theme.h"
#include "model/AppModel.h"
#include "shell/AboutText.h"
#include "shell/AppIcon.h"

#include <QApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace hv {

AboutWindow::AboutWindow(AppModel& model, QWidget* parent) : QWidget(parent, Qt::Window), m_model(&model) {
    setWindowTitle(tr("About Halvenmoor"));
    AccessibleRoles::set(*this, QAccessible::Dialog);
    auto* column = new QVBoxLayout(this);
    column->setSpacing(8);
    // SetFixedSize gives the window the layout's size hint, so its height changes with the card
    // labels that sync shows or hides.
    column->setSizeConstraint(QLayout::SetFixedSize);

    QIcon icon = AppIcon::icon();
    // A null compiled-in icon falls back to the application's window icon.
    if (icon.isNull()) icon = QApplication::windowIcon();
    auto* image = new QLabel;
    // The pixmap is rendered at the window's device pixel ratio, which keeps the 120 × 120 image
    // sharp on high-density screens.
    image->setPixmap(icon.pixmap(QSize(120, 120), devicePixelRatioF()));
    image->setFixedSize(120, 120);
    column->addWidget(image, 0, Qt::AlignHCenter);

    auto* name =
        new ThemedLabel(QStringLiteral("Halvenmoor"), ThemedLabel::primary, AppFont::font(28, QFont::Bold));
    column->addWidget(name, 0, Qt::AlignHCenter);
    m_version = new ThemedLabel(AboutText::versionLine(), ThemedLabel::secondary, AppFont::font(13));
    column->addWidget(m_version, 0, Qt::AlignHCenter);
    column->addSpacing(14);

    auto* card = new GlassCard(16, false);
    auto* inside = new QVBoxLayout(card);
    const QMargins shadow = GlassCard::shadowMargins();
    inside->setContentsMargins(shadow.left() + 20, shadow.top() + 16, shadow.right() + 20,
                               shadow.bottom() + 16);
    inside->setSpacing(3);
    m_total = new ThemedLabel(QString(), ThemedLabel::accent, AppFont::font(26, QFont::Bold));
    m_caption = new ThemedLabel(QString(), ThemedLabel::secondary, AppFont::font(13));
    m_nothing = new ThemedLabel(tr("Nothing recovered yet. Put something big in the Waste bin and empty it."),
                                ThemedLabel::secondary, AppFont::font(13));
    m_nothing->setWordWrap(true);
    for (QLabel* label : {m_total, m_caption, m_nothing}) {
        label->setAlignment(Qt::AlignCenter);
        inside->addWidget(label);
    }
    // The card spans the column (400 less the padding) and keeps its shadow outside that width.
    card->setFixedWidth(400 - 64 + shadow.left() + shadow.right());
    column->addWidget(card, 0, Qt::AlignHCenter);
    // The side and bottom margins are reduced by the shadow, so the card's visible edge sits 32 px
    // from the window's edge. The top is not reduced, because the icon is above it.
    column->setContentsMargins(32 - shadow.left(), 32, 32 - shadow.right(), 32 - shadow.bottom());

    connect(&model, &AppModel::recoveredBytesChanged, this, &AboutWindow::sync);
    connect(&model, &AppModel::sizeUnitsVersionChanged, this, &AboutWindow::sync);
    sync();
}

void AboutWindow::sync() {
    // The model is held by QPointer: once it is destroyed, the labels keep their last text.
    if (!m_model) return;
    const uint64_t bytes = m_model->recoveredBytes();
    m_total->setVisible(bytes > 0);
    m_caption->setVisible(bytes > 0);
    m_nothing->setVisible(bytes == 0);
    // Both texts are set even when they are hidden, so they are ready when the count rises above
    // zero.
    m_total->setText(QString::fromStdString(ByteSize::string(bytes)));
    m_caption->setText(AboutText::recoveredCaption(m_model->recoveredSince()));
}

void AboutWindow::keyPressEvent(QKeyEvent* event) {
    // Nothing in the window takes a key: these come here.
    if (CloseKeys::closes(*event)) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

QString AboutWindow::versionText() const {
    return m_version->text();
}

QStringList AboutWindow::cardTexts() const {
    QStringList texts;
    // isHidden is used rather than isVisible, so the result is correct before the window is first
    // shown.
    for (QLabel* label : {m_total, m_caption, m_nothing})
        if (!label->isHidden()) texts << label->text();
    return texts;
}

void AboutWindow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The background is painted on every paint with the current light or dark theme, so it follows
    // an appearance change at the next repaint.
    painter.fillRect(rect(), Theme::background.color(Appearance::currentIsDark()));
}

} // namespace hv
