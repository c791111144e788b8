/*
 * Measures and draws text with every ASCII digit in a fixed cell as wide as the widest digit, so a
 * number's width does not change with its value. width and draw walk the string the same way: each
 * run of non-digits is measured and drawn whole, while each digit takes one cell and is centred in
 * it. draw calls width first to align the whole string in the rectangle.
 */
#include "look/TabularText.h"

#include <QFontMetricsF>
#include <algorithm>

namespace {

qreal digitCell(const QFontMetricsF& metrics) {
    qreal cell = 0;
    for (char d = '0'; d <= '9'; ++d)
        cell = std::max(cell, metrics.horizontalAdvance(QChar(d)));
    return cell;
}

bool isDigit(QChar c) {
    return c >= u'0' && c <= u'9';
}

} // namespace

namespace TabularText {

qreal width(const QString& text, const QFont& font) {
    const QFontMetricsF metrics(font);
    const qreal cell = digitCell(metrics);
    qreal total = 0;
    qsizetype runStart = 0;
    // Non-digit runs are measured whole so that kerning and ligatures inside them are kept.
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i == text.size() || isDigit(text[i])) {
            if (i > runStart) total += metrics.horizontalAdvance(text.mid(runStart, i - runStart));
            if (i < text.size()) total += cell;
            // Skips the digit just counted, so the next run starts after it.
            runStart = i + 1;
        }
    }
    return total;
}

void draw(QPainter& painter, const QRectF& rect, Qt::Alignment alignment, const QString& text,
          const QFont& font) {
    const QFontMetricsF metrics(font);
    const qreal cell = digitCell(metrics);
    const qreal total = width(text, font);
    qreal x = rect.left();
    // Left alignment is the default; right wins over centre when both flags are set.
    if (alignment & Qt::AlignRight)
        x = rect.right() - total;
    else if (alignment & Qt::AlignHCenter)
        x = rect.left() + (rect.width() - total) / 2;
    // Top alignment is the default: the first baseline sits one ascent below the top.
    qreal baseline = rect.top() + metrics.ascent();
    if (alignment & Qt::AlignBottom)
        baseline = rect.bottom() - metrics.descent();
    else if (alignment & Qt::AlignVCenter)
        baseline = rect.top() + (rect.height() - metrics.height()) / 2 + metrics.ascent();

    // Saved and restored so the font change does not leak to the caller's painter.
    painter.save();
    painter.setFont(font);
    qsizetype runStart = 0;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i == text.size() || isDigit(text[i])) {
            if (i > runStart) {
                const QString run = text.mid(runStart, i - runStart);
                painter.drawText(QPointF(x, baseline), run);
                x += metrics.horizontalAdvance(run);
            }
            if (i < text.size()) {
                const qreal advance = metrics.horizontalAdvance(text[i]);
                // A narrower digit is centred: half of the cell's spare width goes before it.
                painter.drawText(QPointF(x + (cell - advance) / 2, baseline), QString(text[i]));
                x += cell;
            }
            runStart = i + 1;
        }
    }
    painter.restore();
}

} // namespace TabularText
