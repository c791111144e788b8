#include "services/ui/ShareAppButton.h"

#include "kit/Glyph.h"
#include "look/AppFont.h"
#include "look/Appearance.h"
#include "look/Theme.h"
#include "services/ui/SharePanel.h"
#include "services/ui/SharePopover.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

namespace hv {

namespace {

constexpr int side = 30;
constexpr int padding = 13;
constexpr int spacing = 6;

QString shareText() {
    //: The share button's label while it asks for attention
    return QObject::tr("Share");
}

} // namespace

ShareAppButton::ShareAppButton(ShareContent content, ShareNudge* nudge, Scheduler& scheduler,
                               const Environment& environment, Preferences& preferences, QWidget* parent)
    : QAbstractButton(parent), m_controller(content, nudge, scheduler, environment),
      m_preferences(preferences) {
    m_hover = new HoverFade(this, 0);
    //: Tooltip of the toolbar share buttons
    setToolTip(tr("Share Halvenmoor"));
    setAccessibleName(toolTip());
    setCursor(Qt::PointingHandCursor);
    setFixedHeight(side);
    setFixedWidth(side);
    m_wiggle = new QVariantAnimation(this);
    m_wiggle->setStartValue(0.0);
    m_wiggle->setEndValue(0.0);
    int total = 0;
    for (const auto& [angle, ms] : ShareButtonController::wiggle)
        total += ms;
    m_wiggle->setDuration(total);
    int at = 0;
    for (const auto& [angle, ms] : ShareButtonController::wiggle) {
        at += ms;
        m_wiggle->setKeyValueAt(double(at) / total, angle);
    }
    connect(m_wiggle, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_angle = v.toDouble();
        update();
    });
    connect(this, &QAbstractButton::clicked, &m_controller, &ShareButtonController::click);
    connect(&m_controller, &ShareButtonController::presentedChanged, this, &ShareAppButton::presentedChanged);
    connect(&m_controller, &ShareButtonController::expandedChanged, this, [this] {
        // Grows to the left: the toolbar reserves the expanded width, so the trailing edge stays.
        setFixedWidth(m_controller.isExpanded() ? expandedWidth() : side);
        update();
    });
    connect(&m_controller, &ShareButtonController::shakesChanged, this, [this] {
        m_wiggle->stop();
        m_wiggle->start();
    });
}

ShareAppButton::~ShareAppButton() {
    delete m_popup;
}

int ShareAppButton::expandedWidth() {
    return padding * 2 + 14 + spacing +
           QFontMetrics(AppFont::font(13, QFont::DemiBold)).horizontalAdvance(shareText());
}

QSize ShareAppButton::sizeHint() const {
    return {m_controller.isExpanded() ? expandedWidth() : side, side};
}

void ShareAppButton::showEvent(QShowEvent* event) {
    QAbstractButton::showEvent(event);
    m_controller.setOnScreen(true);
}

void ShareAppButton::hideEvent(QHideEvent* event) {
    m_controller.setOnScreen(false);
    QAbstractButton::hideEvent(event);
}

void ShareAppButton::presentedChanged() {
    if (!m_controller.isPresented()) {
        if (m_popup) m_popup->close();
        update();
        return;
    }
    auto* popup = new SharePopover(
        new SharePanel(m_controller.panelContent(), m_controller.panelIsNudge(), m_preferences, nullptr),
        this);
    // However the pop-up closes (outside click, Escape), the button's state follows.
    connect(popup, &SharePopover::closed, &m_controller, &ShareButtonController::popupClosed);
    m_popup = popup;
    popup->popUp();
    update();
}

void ShareAppButton::paintEvent(QPaintEvent*) {
    const bool dark = Appearance::currentIsDark();
    const bool expanded = m_controller.isExpanded();
    const bool highlighted = m_hover->isHovered() || m_controller.isPresented();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF capsule = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(capsule, capsule.height() / 2, capsule.height() / 2);
    QColor fill = Theme::accent.color(dark);
    QColor foreground = Theme::onAccent.color(dark);
    if (!expanded && dark) {
        fill.setAlphaF(highlighted ? 0.30F : 0.17F);
        foreground = Theme::accent.color(dark);
    } else if (!expanded && highlighted) {
        fill = adjustedColor(Theme::accent, 0.05).color(dark);
    }
    p.fillPath(shape, fill);
    if (!expanded && dark) {
        QColor ring = Theme::accent.color(dark);
        ring.setAlphaF(0.45F);
        p.setPen(QPen(ring, 1));
        p.drawPath(shape);
    }
    const double iconX = expanded ? padding : (side - 14) / 2.0;
    const QRectF icon(iconX, (side - 14) / 2.0 - 1, 14, 14);
    p.save();
    p.translate(icon.center().x(), icon.bottom());
    p.rotate(m_angle);
    p.translate(-icon.center().x(), -icon.bottom());
    Glyphs::paint(p, Glyph::Share, icon, foreground, 2);
    p.restore();
    if (expanded) {
        p.setFont(AppFont::font(13, QFont::DemiBold));
        p.setPen(foreground);
        p.drawText(QRectF(icon.right() + spacing, 0, width(), side), Qt::AlignVCenter | Qt::AlignLeft,
                   shareText());
    }
}

} // namespace hv
