/*
 * Paints a clock glyph, the age text from OutdatedScan::noteText, a dot and "Rescan" in one row,
 * and acts as a button whose click asks the app model to rescan the source. Every trigger funnels
 * into refresh(): source signals, the live-updates setting, showing the widget and a
 * self-rescheduling scheduler tick. refresh() recomputes the text and, only when it differs,
 * updates the focus policy, accessibility, mouse pass-through and opacity tween. m_drawn keeps the
 * last non-empty text, so sizing and painting still work during a fade-out.
 */
#include "report/ui/OutdatedNote.h"

#include "kit/AccessibleRoles.h"
#include "kit/FocusRing.h"
#include "kit/Glyph.h"
#include "look/AppFont.h"
#include "look/Appearance.h"
#include "look/Motion.h"
#include "look/Theme.h"
#include "look/Tween.h"
#include "model/AppModel.h"
#include "model/Source.h"
#include "platform/Clock.h"
#include "platform/Scheduler.h"
#include "report/OutdatedScan.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

namespace hv {

namespace {
constexpr qreal kClock = 11;
constexpr qreal kSpacing = 5;
constexpr int kHeight = 16;
constexpr double kFadeSeconds = 0.2;

QFont noteFont() {
    return AppFont::font(11);
}
QString dotText() {
    return QStringLiteral("\u00B7");
}
QString rescanText() {
    return QCoreApplication::translate("OutdatedNote", "Rescan");
}
} // namespace

OutdatedNote::OutdatedNote(AppModel& app, std::shared_ptr<Source> source, QWidget* parent)
    : QAbstractButton(parent), m_app(&app), m_source(std::move(source)), m_opacity(new Tween(0, this)) {
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFont(noteFont());
    setToolTip(QCoreApplication::translate("OutdatedNote", "Files may have changed since this scan."));
    connect(m_opacity, &Tween::valueChanged, this, qOverload<>(&QWidget::update));
    AccessibleRoles::hideableButton(*this);
    AccessibleRoles::setHidden(*this, true); // until refresh() finds something to say
    connect(this, &QAbstractButton::clicked, this, [this] {
        // Rescans only while there is text and the model still exists; m_app is a QPointer, so it
        // reads null once the model is destroyed.
        if (m_app && m_text) m_app->rescan(m_source->id());
    });
    connect(m_source.get(), &Source::stateChanged, this, &OutdatedNote::refresh);
    connect(m_source.get(), &Source::scanDateChanged, this, &OutdatedNote::refresh);
    connect(m_source.get(), &Source::isFromSavedScanChanged, this, &OutdatedNote::refresh);
    connect(&app, &AppModel::updatesLiveChanged, this, &OutdatedNote::refresh);
    refresh();
    // m_text starts empty, so refresh() returns early when its first result is also empty and
    // never sets this. The initial pass-through state is therefore set here.
    setAttribute(Qt::WA_TransparentForMouseEvents, !m_text);
    // Snaps the opacity to its end value, so a note that has text at construction appears without
    // the fade refresh() just started.
    m_opacity->jumpTo(m_text ? 1 : 0);
}

OutdatedNote::~OutdatedNote() {
    m_tick.cancel();
}

void OutdatedNote::refresh() {
    if (!m_app) return;
    std::optional<QString> text =
        OutdatedScan::noteText(*m_source, m_app->services().clock->wallNow(), m_app->updatesLive());
    // Equal optionals (both empty, or the same string) mean nothing visible changes; returning
    // here avoids restarting the fade on every tick.
    if (text == m_text) return;
    m_text = std::move(text);
    // m_drawn is never cleared, so after the text goes, the last string still sizes and paints the
    // note while the opacity falls to 0.
    if (m_text) m_drawn = *m_text;
    // A control only while it has something to say.
    setFocusPolicy(m_text ? Qt::TabFocus : Qt::NoFocus);
    setAccessibleName(m_text ? rescanText() : QString());
    setAccessibleDescription(m_text.value_or(QString()));
    // Nothing to say: screen readers meet no empty button.
    AccessibleRoles::setHidden(*this, !m_text);
    // Nothing to say: clicks and the pointer pass through to what lies under the note.
    setAttribute(Qt::WA_TransparentForMouseEvents, !m_text);
    // Resets hover so "Rescan" is not left in the accent colour when the note later reappears.
    if (!m_text) m_hovered = false;
    m_opacity->animateTo(m_text ? 1 : 0, Tween::Eased{kFadeSeconds, Motion::easeInOut()});
    updateGeometry();
    update();
}

void OutdatedNote::scheduleTick() {
    m_tick.cancel();
    if (!m_app) return;
    QPointer<OutdatedNote> self(this);
    // Each tick refreshes and then schedules the next one, so the chain keeps running at
    // refreshInterval until hideEvent or the destructor cancels it. The QPointer skips the work if
    // the note is already gone.
    m_tick = m_app->services().scheduler->schedule(OutdatedScan::refreshInterval, [self] {
        if (!self) return;
        self->refresh();
        self->scheduleTick();
    });
}

void OutdatedNote::showEvent(QShowEvent* event) {
    QAbstractButton::showEvent(event);
    // No ticks ran while the note was hidden, so the age is brought up to date as soon as it
    // shows.
    refresh();
    scheduleTick();
}

void OutdatedNote::hideEvent(QHideEvent* event) {
    QAbstractButton::hideEvent(event);
    m_tick.cancel();
}

QColor OutdatedNote::rescanColor(bool isDark) const {
    return (m_hovered ? Theme::accent : Theme::secondaryText).color(isDark);
}

QSize OutdatedNote::sizeHint() const {
    // The last text keeps its room while it fades out (and after: the note is clear to the pointer).
    if (m_drawn.isEmpty()) return {0, 0};
    const QFontMetricsF metrics(noteFont());
    // The width follows paintEvent's layout: clock, gap, text, gap, dot, gap, "Rescan". The gap
    // paint adds after "Rescan" is not counted, and the total is rounded up.
    const qreal width = kClock + kSpacing + metrics.horizontalAdvance(m_drawn) + kSpacing +
                        metrics.horizontalAdvance(dotText()) + kSpacing +
                        metrics.horizontalAdvance(rescanText());
    return {int(std::ceil(width)), kHeight};
}

void OutdatedNote::paintEvent(QPaintEvent*) {
    // Nothing to paint before any text has ever been set, or once the fade-out has reached 0.
    if (m_drawn.isEmpty() || m_opacity->value() <= 0) return;
    const bool dark = Appearance::currentIsDark();
    QPainter painter(this);
    painter.setOpacity(m_opacity->value());
    const QFontMetricsF metrics(noteFont());
    const QColor tertiary = Theme::tertiaryText.color(dark);
    const qreal mid = height() / 2.0;
    qreal x = 0;
    Glyphs::paint(painter, Glyph::Clock, QRectF(x, mid - kClock / 2, kClock, kClock), tertiary);
    x += kClock + kSpacing;
    painter.setFont(noteFont());
    auto draw = [&](const QString& text, const QColor& color) {
        const qreal w = metrics.horizontalAdvance(text);
        painter.setPen(color);
        painter.drawText(QRectF(x, 0, w + 1, height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         text);
        x += w + kSpacing;
    };
    draw(m_drawn, tertiary);
    draw(dotText(), tertiary);
    const qreal rescanLeft = x;
    draw(rescanText(), rescanColor(dark));
    if (FocusRing::isShown(*this)) {
        // The note hugs its text: the keyboard's mark is a line under "Rescan".
        const qreal baseline = std::min(height() - FocusRing::width / 2, mid + metrics.ascent() / 2 + 1.5);
        QPainterPath line;
        line.moveTo(rescanLeft, baseline);
        line.lineTo(rescanLeft + metrics.horizontalAdvance(rescanText()), baseline);
        FocusRing::paint(painter, line, dark);
    }
}

void OutdatedNote::enterEvent(QEnterEvent* event) {
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void OutdatedNote::leaveEvent(QEvent* event) {
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

bool OutdatedNote::hitButton(const QPoint& pos) const {
    // The whole row, gaps included.
    return m_text && rect().contains(pos);
}

} // namespace hv
