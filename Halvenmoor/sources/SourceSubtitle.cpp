/*
 * Paints a source's subtitle with its scan age after it in a lighter colour. With one line, the
 * subtitle is shortened so the age always shows whole; with more lines, both wrap together,
 * centred, and the last line is shortened when text is left over. setSubtitle ignores content
 * equal to what is shown, and otherwise asks for a new layout and a repaint. sizeHint and
 * heightForWidth measure the joined text in the widget's font, so the layout reserves the height
 * the paint will use. Colours are read from the theme on every paint, so a light/dark switch shows
 * on the next repaint.
 */
#include "sources/SourceSubtitle.h"

#include "kit/AccessibleRoles.h"
#include "look/AppFont.h"
#include "look/Appearance.h"
#include "look/Theme.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>
#include <cmath>

namespace hv {

SourceSubtitle::SourceSubtitle(int lines, int pixelSize, QWidget* parent)
    : QWidget(parent), m_lines(std::max(lines, 1)) {
    setFont(AppFont::font(pixelSize));
    // Ignored width lets the parent layout give the subtitle any width; height-for-width is
    // switched on only for the multi-line form, matching hasHeightForWidth.
    QSizePolicy policy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    policy.setHeightForWidth(m_lines > 1);
    setSizePolicy(policy);
    // Presses, clicks and double-clicks pass through to the card underneath, which handles the
    // gestures.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    AccessibleRoles::set(*this, QAccessible::StaticText);
}

void SourceSubtitle::setSubtitle(SourceTexts::Subtitle subtitle) {
    // The defaulted equality compares text, isError and age, so a refresh that yields the same
    // content causes no relayout or repaint.
    if (subtitle == m_subtitle) return;
    m_subtitle = std::move(subtitle);
    // The age starts with the " · " separator, so joining without a space still keeps the words
    // apart.
    setAccessibleName(m_subtitle.text + m_subtitle.age);
    updateGeometry();
    update();
}

QSize SourceSubtitle::sizeHint() const {
    const QFontMetricsF fm(font());
    return {int(std::ceil(fm.horizontalAdvance(m_subtitle.text + m_subtitle.age))),
            int(std::ceil(fm.height()))};
}

QSize SourceSubtitle::minimumSizeHint() const {
    return {0, int(std::ceil(QFontMetricsF(font()).height()))};
}

int SourceSubtitle::heightForWidth(int width) const {
    const QFontMetricsF fm(font());
    // The very tall rectangle lets the wrapped text grow downward without being cut, so its full
    // height can be measured.
    const QRectF r = fm.boundingRect(QRectF(0, 0, width, 1e6), Qt::TextWordWrap | Qt::AlignHCenter,
                                     m_subtitle.text + m_subtitle.age);
    // The wrapped height is turned into a line count and limited to 1…m_lines; e.g. with 16-px
    // line spacing, 48 px of wrapped text counts as 3 lines and is limited to 2, giving 16·1 + one
    // line's height.
    const int lines = std::clamp(int(std::lround(r.height() / fm.lineSpacing())), 1, m_lines);
    return int(std::ceil(fm.lineSpacing() * (lines - 1) + fm.height()));
}

void SourceSubtitle::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const bool dark = Appearance::currentIsDark();
    const QColor main = (m_subtitle.isError ? Theme::warningText : Theme::secondaryText).color(dark);
    const QColor ageColor = Theme::tertiaryText.color(dark);
    const QFontMetricsF fm(font());
    painter.setFont(font());
    if (m_lines == 1) {
        // The subtitle gets the width left after the age; when the age alone is wider than the
        // widget, the subtitle's room drops to 0.
        const double ageWidth = fm.horizontalAdvance(m_subtitle.age);
        const QString text =
            fm.elidedText(m_subtitle.text, Qt::ElideRight, std::max(0.0, width() - ageWidth));
        const double textWidth = fm.horizontalAdvance(text);
        // In right-to-left layouts the subtitle hugs the right edge and the age is placed to its
        // left instead of its right.
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        const QRectF textRect =
            rtl ? QRectF(width() - textWidth, 0, textWidth, height()) : QRectF(0, 0, textWidth, height());
        painter.setPen(main);
        painter.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, text);
        if (!m_subtitle.age.isEmpty()) {
            const QRectF ageRect = rtl ? QRectF(textRect.left() - ageWidth, 0, ageWidth, height())
                                       : QRectF(textRect.right(), 0, ageWidth, height());
            painter.setPen(ageColor);
            painter.drawText(ageRect, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, m_subtitle.age);
        }
        return;
    }
    // Up to m_lines centred lines, the last one shortened when the text runs longer.
    const QString text = m_subtitle.text + m_subtitle.age;
    QTextLayout layout(text, font());
    QTextOption option(Qt::AlignHCenter);
    // Breaking anywhere as a fallback lets long unbroken words, such as paths, wrap instead of
    // overflowing.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QList<QTextLayout::FormatRange> formats;
    if (!m_subtitle.age.isEmpty()) {
        QTextLayout::FormatRange range;
        // The age is appended after the subtitle, so its range starts at the subtitle's length;
        // the rest of the text takes the pen colour.
        range.start = int(m_subtitle.text.size());
        range.length = int(m_subtitle.age.size());
        range.format.setForeground(ageColor);
        formats << range;
    }
    layout.setFormats(formats);
    layout.beginLayout();
    double y = 0;
    // At most m_lines full-width lines are created, stacked by line spacing; the loop stops early
    // when the text runs out.
    for (int i = 0; i < m_lines; ++i) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(width());
        line.setPosition(QPointF(0, y));
        y += fm.lineSpacing();
    }
    layout.endLayout();
    painter.setPen(main);
    const int shown = layout.lineCount();
    // The text counts as cut when the last created line ends before the end of the text.
    const bool cut =
        shown > 0 &&
        layout.lineAt(shown - 1).textStart() + layout.lineAt(shown - 1).textLength() < text.size();
    for (int i = 0; i < shown; ++i) {
        const QTextLine line = layout.lineAt(i);
        if (i == shown - 1 && cut) {
            // The last line is redrawn from its start through the whole remaining text and
            // shortened with an ellipsis, all in the pen colour.
            const QString rest = fm.elidedText(text.mid(line.textStart()), Qt::ElideRight, width());
            painter.drawText(QRectF(0, line.y(), width(), fm.height()), Qt::AlignHCenter | Qt::TextSingleLine,
                             rest);
        } else {
            // Lines were positioned absolutely with setPosition, so they are drawn at origin (0,
            // 0); this path keeps the age's colour format.
            line.draw(&painter, QPointF(0, 0));
        }
    }
}

} // namespace hv
