/*
 * Draws the legend's header line: a bold name at the leading side and an optional summary at the
 * trailing side, on one shared baseline. setTexts stores both texts, mirrors them into the
 * accessible name and description, and repaints only when something changed. The widths are split
 * at paint time. summaryWidth caps the summary at half the inner width, and shownName gives the
 * name whatever is left after the summary and a gap, so a long name is elided before the summary
 * is. The widget repaints when the appearance's dark setting changes.
 */
#include "report/ui/LegendHeader.h"

#include "kit/AccessibleRoles.h"
#include "look/AppFont.h"
#include "look/Appearance.h"
#include "look/ElideText.h"
#include "look/Theme.h"

#include <QFontMetricsF>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace hv {

namespace {

constexpr double kSide = 20;
constexpr double kTop = 18;
constexpr double kGap = 10;

QFont nameFont() {
    return AppFont::font(20, QFont::Bold);
}

QFont summaryFont() {
    return AppFont::font(12);
}

} // namespace

LegendHeader::LegendHeader(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    AccessibleRoles::set(*this, QAccessible::Heading);
    if (Appearance* appearance = Appearance::current())
        connect(appearance, &Appearance::isDarkChanged, this, qOverload<>(&QWidget::update));
}

void LegendHeader::setTexts(const QString& name, const std::optional<QString>& summary) {
    if (name == m_name && summary == m_summary) return;
    m_name = name;
    m_summary = summary;
    setAccessibleName(name);
    setAccessibleDescription(summary.value_or(QString()));
    update();
}

QSize LegendHeader::sizeHint() const {
    // The height is the top padding plus one line of the name font, with no bottom padding; the
    // 240 width is only a preference, because the horizontal policy expands.
    return {240, int(std::ceil(kTop + QFontMetricsF(nameFont()).height()))};
}

QSize LegendHeader::minimumSizeHint() const {
    return {0, sizeHint().height()};
}

double LegendHeader::summaryWidth() const {
    if (!m_summary) return 0;
    // The summary keeps its width up to half the line; the name gives way first.
    const double room = std::max(0.0, width() - 2 * kSide);
    // Example: in a 300-px widget the room is 260, so a summary 180 px wide is capped at 130.
    return std::min(QFontMetricsF(summaryFont()).horizontalAdvance(*m_summary), room / 2);
}

QString LegendHeader::shownName() const {
    // Example: at width 300 with a 100-px summary, the name gets 300 − 40 − (100 + 10) = 150 px.
    const double room = std::max(0.0, width() - 2 * kSide - (m_summary ? summaryWidth() + kGap : 0));
    return ElideText::middle(m_name, nameFont(), room);
}

QString LegendHeader::shownSummary() const {
    if (!m_summary) return {};
    // Rounded up so that a summary whose natural width is fractional still fits whole and is not
    // elided.
    return ElideText::middle(*m_summary, summaryFont(), std::ceil(summaryWidth()));
}

void LegendHeader::paintEvent(QPaintEvent*) {
    const bool dark = Appearance::currentIsDark();
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const double baseline = kTop + QFontMetricsF(nameFont()).ascent();
    painter.setFont(nameFont());
    painter.setPen(Theme::primaryText.color(dark));
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const QString name = shownName();
    const double nameWidth = QFontMetricsF(nameFont()).horizontalAdvance(name);
    // Right to left, the name ends at the right padding instead of starting at the left one.
    painter.drawText(QPointF(rtl ? width() - kSide - nameWidth : kSide, baseline), name);
    if (!m_summary) return;
    const QString summary = shownSummary();
    painter.setFont(summaryFont());
    painter.setPen(Theme::secondaryText.color(dark));
    const double w = QFontMetricsF(summaryFont()).horizontalAdvance(summary);
    // The summary takes the opposite side from the name, so right to left it starts at the left
    // padding.
    painter.drawText(QPointF(rtl ? kSide : width() - kSide - w, baseline), summary);
}

} // namespace hv
