/*
 * Paints one string in a colour chosen for the current light or dark appearance. The widget
 * ignores the mouse and is announced as static text. By default it shows one line, shortened to
 * fit the width. With more than one line allowed, the text wraps and the last allowed line is cut
 * short. `lines()` does the shortening and wrapping for both painting and `heightForWidth`, so the
 * two always agree.
 */
#include "sources/ThemedText.h"

#include "kit/AccessibleRoles.h"
#include "look/Appearance.h"
#include "look/ElideText.h"
#include "look/TabularText.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>
#include <cmath>

namespace hv {

ThemedText::ThemedText(const QFont& font, DynamicColor color, QWidget* parent)
    : QWidget(parent), m_color(color) {
    setFont(font);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    AccessibleRoles::set(*this, QAccessible::StaticText);
}

void ThemedText::setText(const QString& text) {
    if (text == m_text) return;
    m_text = text;
    // Screen readers get the whole text, however it is shortened on screen.
    setAccessibleName(text);
    updateGeometry();
    update();
}

void ThemedText::setColor(DynamicColor color) {
    if (color == m_color) return;
    m_color = color;
    update();
}

void ThemedText::setTextFont(const QFont& font) {
    setFont(font);
    updateGeometry();
    update();
}

void ThemedText::setAlignment(Qt::Alignment alignment) {
    m_alignment = alignment;
    update();
}

void ThemedText::setElideMode(Qt::TextElideMode mode) {
    m_elide = mode;
    update();
}

void ThemedText::setMaxLines(int lines) {
    // Counts below 1 become 1. Only multi-line text needs layouts to ask `heightForWidth`, so
    // height-for-width is switched on just then.
    m_maxLines = std::max(lines, 1);
    QSizePolicy policy = sizePolicy();
    policy.setHeightForWidth(m_maxLines > 1);
    setSizePolicy(policy);
    updateGeometry();
}

void ThemedText::setTabularDigits(bool tabular) {
    m_tabular = tabular;
    updateGeometry();
    update();
}

QSize ThemedText::sizeHint() const {
    const QFontMetricsF fm(font());
    const double w = m_tabular ? TabularText::width(m_text, font()) : fm.horizontalAdvance(m_text);
    // The width is the rounded-up advance plus one pixel; the height is a single line, whatever
    // `m_maxLines` is.
    return {int(std::ceil(w)) + 1, int(std::ceil(fm.height()))};
}

QSize ThemedText::minimumSizeHint() const {
    // A minimum width of 0 lets layouts squeeze the text; painting then shortens it to the width
    // it gets.
    return {0, int(std::ceil(QFontMetricsF(font()).height()))};
}

QStringList ThemedText::lines(double width) const {
    const QFontMetricsF fm(font());
    // One line, or empty text, gives exactly one entry shortened to `width`.
    if (m_maxLines == 1 || m_text.isEmpty())
        return {m_elide == Qt::ElideMiddle ? ElideText::middle(m_text, font(), width)
                                           : fm.elidedText(m_text, m_elide, width)};
    QTextLayout layout(m_text, font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QStringList out;
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(width);
        // The last allowed line takes all the text left from its start, cut at the right. With a
        // limit of 2, line one wraps normally and line two holds the rest.
        if (out.size() == m_maxLines - 1) {
            out << fm.elidedText(m_text.mid(line.textStart()), Qt::ElideRight, width);
            break;
        }
        // Trimming drops the space left at the wrap point.
        out << m_text.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return out;
}

int ThemedText::heightForWidth(int width) const {
    const QFontMetricsF fm(font());
    const qsizetype n = std::max<qsizetype>(lines(width).size(), 1);
    // n lines need (n−1) line spacings plus one line height: 3 lines at spacing 17 and height 16
    // give 50.
    return int(std::ceil(fm.lineSpacing() * double(n - 1) + fm.height()));
}

void ThemedText::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(m_color.color(Appearance::currentIsDark()));
    painter.setFont(font());
    const QFontMetricsF fm(font());
    const QStringList shown = lines(width());
    const double total = fm.lineSpacing() * double(shown.size() - 1) + fm.height();
    // The block of lines is centred vertically and pinned to the top when it is taller than the
    // widget.
    double y = std::max(0.0, (height() - total) / 2);
    for (const QString& line : shown) {
        const QRectF r(0, y, width(), fm.height());
        // Within each line's rectangle the text is always centred vertically; only the horizontal
        // part of `m_alignment` applies.
        const Qt::Alignment a = (m_alignment & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter;
        if (m_tabular)
            TabularText::draw(painter, r, a, line, font());
        else
            painter.drawText(r, int(a | Qt::TextSingleLine), line);
        y += fm.lineSpacing();
    }
}

} // namespace hv
