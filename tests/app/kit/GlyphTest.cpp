/*
 * Renders every Glyph at 16x16 logical units at device pixel ratios 1 and 2, and checks the
 * result. Each image must have the scaled size and ratio, enough strongly covered pixels, and
 * fully opaque pixels exactly in the tint, and no two symbols may share a name. A second test
 * checks that the left arrow's horizontal shaft fills whole device pixel rows at both ratios.
 */
#include "kit/Glyph.h"

#include <QImage>
#include <gtest/gtest.h>
#include <set>

TEST(Glyph, EverySymbolRendersTintedAtBothRatios) {
    const QColor tint(30, 214, 96);
    std::set<std::string> names;
    for (Glyph g : Glyphs::all) {
        names.insert(Glyphs::name(g));
        for (const qreal dpr : {1.0, 2.0}) {
            const QImage image =
                Glyphs::image(g, QSizeF(16, 16), tint, dpr).convertToFormat(QImage::Format_ARGB32);
            ASSERT_FALSE(image.isNull()) << Glyphs::name(g);
            EXPECT_EQ(image.size(), QSize(16, 16) * dpr);
            EXPECT_EQ(image.devicePixelRatio(), dpr);
            int ink = 0;
            bool tinted = true;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x) {
                    const QColor c = image.pixelColor(x, y);
                    // Only fully opaque pixels are held to the exact tint, because antialiased
                    // edge pixels are partly transparent.
                    if (c.alpha() >= 192) ++ink;
                    if (c.alpha() == 255) tinted = tinted && c.rgb() == tint.rgb();
                }
            // The ink threshold scales with the pixel count: more than 4 pixels at ratio 1, more
            // than 16 at ratio 2.
            EXPECT_GT(ink, 4 * dpr * dpr) << Glyphs::name(g) << " has strong strokes";
            EXPECT_TRUE(tinted) << Glyphs::name(g);
        }
    }
    // A repeated name would leave the set smaller than the number of symbols.
    EXPECT_EQ(names.size(), std::size(Glyphs::all)) << "every symbol has its own drawing";
}

TEST(Glyph, StraightStrokesCoverWholePixelRows) {
    // The arrow's shaft lies on the grid line y = 8 with a 1.5-unit stroke.
    const QImage one =
        Glyphs::image(Glyph::ArrowLeft, QSizeF(16, 16), Qt::black, 1).convertToFormat(QImage::Format_ARGB32);
    // At ratio 1, row 8 must be fully covered and the rows above and below it nearly clear.
    EXPECT_EQ(one.pixelColor(10, 8).alpha(), 255);
    EXPECT_LE(one.pixelColor(10, 7).alpha(), 70);
    EXPECT_LE(one.pixelColor(10, 9).alpha(), 70);
    const QImage two =
        Glyphs::image(Glyph::ArrowLeft, QSizeF(16, 16), Qt::black, 2).convertToFormat(QImage::Format_ARGB32);
    // At ratio 2, the 1.5-unit stroke spans 3 device rows, 15 to 17, which must be opaque, while
    // rows 14 and 18 stay almost empty.
    for (int y : {15, 16, 17})
        EXPECT_EQ(two.pixelColor(20, y).alpha(), 255) << y;
    EXPECT_LE(two.pixelColor(20, 14).alpha(), 5);
    EXPECT_LE(two.pixelColor(20, 18).alpha(), 5);
}
