/*
 * Draws the toolbar share button, whose decisions live in its ShareButtonController member: clicks
 * go to the controller's click, and show and hide events tell it whether the button is on screen.
 * Three controller signals drive the look. presentedChanged opens or closes a SharePopover, whose
 * closed signal goes back to popupClosed; expandedChanged moves the expansion and text-exit
 * tweens; shakesChanged restarts the keyframed wiggle. The expansion value sets the fixed width
 * through widthAt, and in paintEvent it sets the colour blend, the icon's place and the text.
 */
#include "services/ui/ShareAppButton.h"

#include "kit/FocusRing.h"
#include "kit/Glyph.h"
#include "look/AppFont.h"
#include "look/Appearance.h"
#include "look/Motion.h"
#include "look/Theme.h"
#include "look/Tween.h"
#include "services/ui/SharePanel.h"
#include "services/ui/SharePopover.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>
#include <algorithm>
#include <cmath>

namespace hv {

namespace {

constexpr int side = 30;
constexpr int padding = 13;
constexpr int spacing = 6;

// Used both to measure expandedWidth and to draw, so the reserved width fits the drawn text.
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
    // Tab reaches it; a click leaves the keyboard focus where it was.
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    setFixedHeight(side);
    setFixedWidth(side);
    m_wiggle = new QVariantAnimation(this);
    m_wiggle->setStartValue(0.0);
    m_wiggle->setEndValue(0.0);
    // The duration is the sum of the steps' times, and each step's angle is keyed where that step
    // ends. Steps of 100, 100 and 200 ms give keys at 0.25, 0.5 and 1.0, and the last key replaces
    // the end value set above.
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
    m_expansion = new Tween(0, this);
    m_textExit = new Tween(0, this);
    connect(m_expansion, &Tween::valueChanged, this, [this] {
        // Grows to the left: the toolbar reserves the expanded width, so the trailing edge stays.
        setFixedWidth(widthAt(m_expansion->value()));
        update();
        emit expansionChanged();
    });
    connect(m_textExit, &Tween::valueChanged, this, qOverload<>(&QWidget::update));
    connect(&m_controller, &ShareButtonController::expandedChanged, this, &ShareAppButton::expandedChanged);
    connect(&m_controller, &ShareButtonController::shakesChanged, this, [this] {
        // Stopping first makes a new shake restart from its first step, even in the middle of a
        // wiggle.
        m_wiggle->stop();
        m_wiggle->start();
    });
}

ShareAppButton::~ShareAppButton() {
    delete m_popup;
}

int ShareAppButton::expandedWidth() {
    // Padding on both sides, the 14-px icon, the gap and the text: a 40-px text gives 26 + 14 + 6
    // + 40 = 86.
    return padding * 2 + 14 + spacing +
           QFontMetrics(AppFont::font(13, QFont::DemiBold)).horizontalAdvance(shareText());
}

int ShareAppButton::overshootRoom() {
    // With a width of 86 and a spring peak of 1.05, 56 × 0.05 = 2.8 rounds up to 3; the tiny
    // subtraction keeps an exact whole product from rounding up by one more.
    return int(std::ceil((expandedWidth() - side) * (expandSpring.peak() - 1) - 1e-9));
}

int ShareAppButton::widthAt(double expansion) {
    // The width runs linearly from 30 at 0 to expandedWidth at 1, and past it while a spring
    // overshoots; 0.5 with a width of 86 gives 58. The floor of 1 keeps an undershoot from giving
    // a zero or negative width.
    return std::max(1, int(std::lround(side + (expandedWidth() - side) * expansion)));
}

double ShareAppButton::expansion() const {
    return m_expansion->value();
}

double ShareAppButton::textOpacity() const {
    if (m_textLeaving) return m_textExit->value();
    return std::clamp(m_expansion->value(), 0.0, 1.0);
}

double ShareAppButton::textScale() const {
    if (m_textLeaving) return m_textLeavingScale;
    // The scale is 0.6 at expansion 0, 0.8 at 0.5 and 1 at 1; it is not clamped, so the text grows
    // slightly past full size while the spring overshoots.
    return textEntryScale + (1 - textEntryScale) * m_expansion->value();
}

QSize ShareAppButton::sizeHint() const {
    return {widthAt(m_expansion->value()), side};
}

void ShareAppButton::expandedChanged() {
    if (m_controller.isExpanded()) {
        // The text comes in with the spring that widens the label.
        m_textLeaving = false;
        m_textExit->jumpTo(0);
        m_expansion->animateTo(1, expandSpring);
    } else {
        // It leaves on its own short fade, at the size it had, while the label narrows on its spring.
        m_textLeavingScale = textScale();
        // The scale and this opacity are read before m_textLeaving is set, because textScale and
        // textOpacity switch on that flag; the fade then starts from the opacity the text had.
        m_textExit->jumpTo(textOpacity());
        m_textLeaving = true;
        m_textExit->animateTo(0, Tween::Eased{textExitSeconds, Motion::easeOut()});
        m_expansion->animateTo(0, collapseSpring);
    }
    update();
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
    // The pop-up pointer is already null if the pop-up closed itself.
    if (!m_controller.isPresented()) {
        if (m_popup) m_popup->close();
        update();
        return;
    }
    // A null effects argument makes the panel use the desktop's effects.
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
    const bool highlighted = m_hover->isHovered() || m_controller.isPresented();
    // The collapsed look (which follows the pointer at once) blends into the expanded one along the springs.
    SrgbColor fill = Theme::accent.resolved(dark);
    SrgbColor foreground = Theme::onAccent.resolved(dark);
    // In light mode the ring starts fully transparent, so only dark mode strokes a ring.
    SrgbColor ring = Theme::accent.resolved(dark).withOpacityScaled(0);
    if (dark) {
        fill = fill.withOpacityScaled(highlighted ? 0.30 : 0.17);
        foreground = Theme::accent.resolved(dark);
        ring = Theme::accent.resolved(dark).withOpacityScaled(0.45);
    } else if (highlighted) {
        fill = adjustedColor(Theme::accent, 0.05).resolved(dark);
    }
    const double e = m_expansion->value();
    // Colours blend with the clamped value, while the icon below uses the raw value and so moves
    // with the overshoot.
    const double t = std::clamp(e, 0.0, 1.0);
    fill = fill.mixed(Theme::accent.resolved(dark), t);
    foreground = foreground.mixed(Theme::onAccent.resolved(dark), t);
    ring = ring.mixed(Theme::accent.resolved(dark).withOpacityScaled(0), t);

    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset puts the 1-px ring on pixel centres.
    const QRectF capsule = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(capsule, capsule.height() / 2, capsule.height() / 2);
    p.fillPath(shape, fill.toQColor());
    if (ring.alpha > 0) {
        p.setPen(QPen(ring.toQColor(), 1));
        p.drawPath(shape);
    }
    // Centred in the circle while collapsed, after the padding while expanded.
    const double collapsedX = (side - 14) / 2.0;
    // The collapsed x is (30 - 14) / 2 = 8 and the expanded x is 13, so e = 0.5 gives 10.5.
    const double iconX = collapsedX + (padding - collapsedX) * e;
    const QRectF icon(iconX, (side - 14) / 2.0 - 1, 14, 14);
    p.save();
    // The wiggle rotates the icon about its bottom centre.
    p.translate(icon.center().x(), icon.bottom());
    p.rotate(m_angle);
    p.translate(-icon.center().x(), -icon.bottom());
    Glyphs::paint(p, Glyph::Share, icon, foreground.toQColor(), 2);
    p.restore();
    if (FocusRing::isShown(*this)) {
        // The ring is inset by half its width so its stroke stays inside the widget.
        const double inset = FocusRing::width / 2;
        const QRectF around = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
        QPainterPath ring;
        ring.addRoundedRect(around, around.height() / 2, around.height() / 2);
        FocusRing::paint(p, ring, FocusRing::colorOver(fill, dark, foreground.toQColor()));
    }
    const double opacity = textOpacity();
    if (opacity <= 0) return;
    p.setOpacity(opacity);
    // While the label is still narrower than the text, the capsule reveals it instead of the text spilling
    // past the rounded end.
    p.setClipPath(shape);
    // The origin is the text's leading edge at mid-height, so scaling grows the text from that
    // edge.
    p.translate(icon.right() + spacing, side / 2.0);
    p.scale(textScale(), textScale());
    p.setFont(AppFont::font(13, QFont::DemiBold));
    p.setPen(foreground.toQColor());
    p.drawText(QRectF(0, -side / 2.0, width(), side), Qt::AlignVCenter | Qt::AlignLeft, shareText());
}

} // namespace hv
