/*
 * Checks that ElideText::middle cuts a name in its middle only as far as a given width needs. For
 * each font, name and width, the result is measured with QFontMetricsF. It must fit, and it must
 * equal the name when the name already fits. It may be empty only when the ellipsis alone is too
 * wide. Otherwise it must be a prefix and a suffix of the name around one ellipsis. The helper
 * grown then adds one grapheme cluster on either side of the cut, and that longer text must not
 * fit, which shows no wider result was possible.
 */
#include "look/ElideText.h"
#include "look/AppFont.h"

#include <QFontMetricsF>
#include <QTextBoundaryFinder>
#include <gtest/gtest.h>

namespace {

// U+2026 is a single QChar, so the helpers can take it to fill exactly one index in the shown
// string.
const QString ellipsis(QChar(0x2026));

// The text with one more grapheme cluster from the start (or the end) than `shown` keeps.
QString grown(const QString& text, const QString& shown, bool atStart) {
    // The caller has already asserted there is exactly one ellipsis, so cut is both its index and
    // the length of the kept head.
    const qsizetype cut = shown.indexOf(ellipsis);
    qsizetype head = cut;
    // The suffix after the ellipsis has shown.size() - cut - 1 characters. For text "abcdefgh" and
    // shown "ab…gh": cut is 2, the suffix is 2 long, and tail is 8 - 2 = 6.
    qsizetype tail = text.size() - (shown.size() - cut - 1);
    // Grapheme boundaries keep a combining accent with its letter and both halves of an emoji's
    // surrogate pair together, so the grown text never splits one.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    if (atStart) {
        finder.setPosition(head);
        head = finder.toNextBoundary();
    } else {
        finder.setPosition(tail);
        tail = finder.toPreviousBoundary();
    }
    // If growing makes head reach or pass tail, the result is longer than text, and the caller
    // skips it.
    return text.left(head) + ellipsis + text.mid(tail);
}

} // namespace

// A name is cut only when it does not fit, and then keeps every character that still fits at either end:
// no room wider than a character is left beside the cut name.
TEST(ElideText, KeepsAsMuchOfTheNameAsTheRoomHolds) {
    // These names mix punctuation, wide W against narrow i, decomposed accents with emoji, and one
    // short name that fits most widths.
    const QString names[] = {
        "archive-with-a-long-name-v2.tar.gz",
        "photos-from-the-summer-holiday-2024",
        "WWWWWWWWWWWWWWWWiiiiiiiiiiiiiiiiii.iso",
        QString::fromUtf8("Cafe\u0301-re\u0301sume\u0301-\U0001F600\U0001F600-notes-final.txt"),
        "short",
    };
    const QFont fonts[] = {AppFont::font(13), AppFont::font(14), AppFont::font(14, QFont::DemiBold),
                           AppFont::font(20, QFont::Bold)};
    for (const QFont& font : fonts) {
        const QFontMetricsF metrics(font);
        for (const QString& name : names) {
            const double natural = metrics.horizontalAdvance(name);
            // The widths sit half a pixel either side of the natural width, at fractions of it,
            // and at 40 and 25.5 px, which cut most names deeply.
            for (const double width : {natural + 0.5, natural, natural - 0.5, natural * 0.8, natural * 0.61,
                                       natural * 0.5, natural * 0.33, 40.0, 25.5}) {
                SCOPED_TRACE(name.toStdString() + " in " + std::to_string(font.pixelSize()) + " px " +
                             std::to_string(font.weight()) + " at " + std::to_string(width));
                const QString shown = ElideText::middle(name, font, width);
                EXPECT_LE(metrics.horizontalAdvance(shown), width);
                if (natural <= width) {
                    EXPECT_EQ(shown, name);
                    continue;
                }
                // An empty result is accepted only when even the ellipsis alone is wider than the
                // room.
                if (shown.isEmpty()) {
                    EXPECT_GT(metrics.horizontalAdvance(ellipsis), width) << "not even the ellipsis fits";
                    continue;
                }
                ASSERT_EQ(shown.count(ellipsis), 1) << shown.toStdString();
                const qsizetype cut = shown.indexOf(ellipsis);
                EXPECT_TRUE(name.startsWith(shown.left(cut))) << shown.toStdString();
                EXPECT_TRUE(name.endsWith(shown.mid(cut + 1))) << shown.toStdString();
                for (const bool atStart : {true, false}) {
                    const QString more = grown(name, shown, atStart);
                    if (more.size() > name.size()) continue;
                    EXPECT_GT(metrics.horizontalAdvance(more), width)
                        << shown.toStdString() << " leaves room for " << more.toStdString();
                }
            }
        }
    }
    // At a 2-px width the result is expected to be empty rather than a lone ellipsis.
    EXPECT_EQ(ElideText::middle("archive.tar.gz", AppFont::font(14), 2), QString());
}
