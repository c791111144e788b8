#include "look/ElideText.h"

#include <QFontMetricsF>
#include <QTextBoundaryFinder>
#include <algorithm>
#include <vector>

namespace ElideText {

QString middle(const QString& text, const QFont& font, double width) {
    const QFontMetricsF metrics(font);
    if (metrics.horizontalAdvance(text) <= width) return text;
    const QString ellipsis(QChar(0x2026));
    if (metrics.horizontalAdvance(ellipsis) > width) return {};

    // Cut only between grapheme clusters, so that no accent or surrogate half is parted from its base.
    std::vector<qsizetype> bounds{0};
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    for (qsizetype at = finder.toNextBoundary(); at > 0; at = finder.toNextBoundary())
        bounds.push_back(at);
    const size_t clusters = bounds.size() - 1;

    // `head` clusters from the start and `tail` from the end; measured whole, with the ellipsis, so that
    // kerning and shaping across the joins count.
    size_t head = 0;
    size_t tail = 0;
    const auto shown = [&](size_t h, size_t t) {
        return text.left(bounds[h]) + ellipsis + text.mid(bounds[clusters - t]);
    };
    const auto fits = [&](size_t h, size_t t) {
        return h + t < clusters && metrics.horizontalAdvance(shown(h, t)) <= width;
    };
    // Qt's cut falls short by at most a character at either end: start from it rather than from nothing.
    const QString seed = metrics.elidedText(text, Qt::ElideMiddle, width);
    for (qsizetype at = seed.indexOf(ellipsis); at >= 0; at = seed.indexOf(ellipsis, at + 1)) {
        const qsizetype rest = seed.size() - at - 1;
        if (!text.startsWith(QStringView(seed).left(at)) || !text.endsWith(QStringView(seed).right(rest)))
            continue;
        const auto h = std::find(bounds.begin(), bounds.end(), at);
        const auto t = std::find(bounds.begin(), bounds.end(), text.size() - rest);
        if (h != bounds.end() && t != bounds.end() &&
            fits(size_t(h - bounds.begin()), size_t(bounds.end() - 1 - t))) {
            head = size_t(h - bounds.begin());
            tail = size_t(bounds.end() - 1 - t);
        }
        break;
    }
    // Both ends grow in turn while they can, then whichever end still can takes the rest, one at a time.
    for (bool headGrows = true, tailGrows = true; headGrows || tailGrows;) {
        if (headGrows && (headGrows = fits(head + 1, tail))) ++head;
        if (tailGrows && (tailGrows = fits(head, tail + 1))) ++tail;
    }
    return shown(head, tail);
}

QString middleOfPart(const QString& text, const QString& part, const QFont& font, double width) {
    if (part.isEmpty()) return text;
    const qsizetype at = text.indexOf(part);
    if (at < 0) return text;
    QString shown = text;
    return shown.replace(at, part.size(), middle(part, font, width));
}

} // namespace ElideText
