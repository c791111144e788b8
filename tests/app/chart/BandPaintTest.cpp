/*
 * Tests two painting helpers against plain QPainter drawing. paintInBands splits an image into
 * horizontal bands, fills them with a colour and hands each band to a drawing callback.
 * drawOpaqueImage copies an opaque picture to a painter's target, optionally limited to a region
 * of the picture. Each test renders the same content twice, once through a helper and once the
 * ordinary way, and requires identical pixels, at device pixel ratios 1, 2 and fractional ones.
 */
#include "chart/BandPaint.h"

#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QWidget>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>

namespace {

// Overlapping antialiased shapes, one with a radial gradient, spread over the whole height.
void drawShapes(QPainter& painter) {
    painter.setPen(Qt::NoPen);
    // Twelve translucent ellipses at fractional positions, with alphas from 160 to 160 + 11 * 7 =
    // 237. Their centres run from y 9.1 down to 244.5, so antialiased edges cross wherever the
    // band boundaries fall.
    for (int i = 0; i < 12; ++i) {
        painter.setBrush(QColor::fromHsv(i * 30, 200, 220, 160 + i * 7));
        painter.drawEllipse(QPointF(20.3 + i * 17.7, 9.1 + i * 21.4), 30.5, 18.25);
    }
    // Translucent black at 40 % of the radius fades to nothing at the edge, so the gradient also
    // has to line up across bands.
    QRadialGradient shade(QPointF(110, 130), 120);
    shade.setColorAt(0.4, QColor(0, 0, 0, 26));
    shade.setColorAt(1, QColor(0, 0, 0, 0));
    // A QPainterPath fills with the odd-even rule by default, so the inner circle becomes a hole
    // and the path paints a ring.
    QPainterPath ring;
    ring.addEllipse(QPointF(110, 130), 118.6, 118.6);
    ring.addEllipse(QPointF(110, 130), 61.2, 61.2);
    painter.setBrush(shade);
    painter.drawPath(ring);
}

// A picture whose every pixel differs from its neighbours and is opaque.
QImage opaquePicture(QSize size, qreal dpr) {
    // Every pixel gets alpha 255. One step in x changes red by 7 and blue by 1, and one step in y
    // changes green by 5 and blue by 1, so a copy that is off by a single pixel shows up.
    QImage picture(size, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            picture.setPixel(x, y, qRgb((x * 7) & 255, (y * 5) & 255, (x + y) & 255));
    // The logical size is the pixel size divided by the ratio. At ratio 2, 300 x 200 pixels cover
    // 150 x 100 logical pixels.
    picture.setDevicePixelRatio(dpr);
    return picture;
}

// A page with a child that draws a picture at an offset inside itself, by one of the two ways.
class Child : public QWidget {
public:
    Child(QWidget* parent, QImage picture, bool copy)
        : QWidget(parent), m_picture(std::move(picture)), m_copy(copy) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // Dark cyan sets the child's own area apart from both the picture and the page's yellow,
        // so a misplaced copy shows in either colour.
        painter.fillRect(rect(), Qt::darkCyan);
        if (m_copy)
            drawOpaqueImage(painter, QPoint(5, 7), m_picture);
        else
            painter.drawImage(QPoint(5, 7), m_picture);
    }

private:
    QImage m_picture;
    bool m_copy;
};

// Renders the page and its child into a magenta image of 200 x 160 logical pixels. If region is
// not empty, only that part is rendered.
QImage renderPage(qreal dpr, bool copy, const QRegion& region) {
    QWidget page;
    page.resize(200, 160);
    page.setAutoFillBackground(true);
    page.setPalette(QPalette(Qt::yellow));
    // The picture is always 150 x 100 logical pixels. At ratio 1.5 it is 225 x 150 device pixels.
    Child child(&page, opaquePicture((QSize(150, 100) * dpr), dpr), copy);
    // The picture sits at (5, 7) inside the child, so on the page it spans (42, 30) to (192, 130).
    // That lies inside the child, which ends at (197, 143).
    child.setGeometry(37, 23, 160, 120);
    QImage out(QSize(200, 160) * dpr, QImage::Format_ARGB32_Premultiplied);
    out.setDevicePixelRatio(dpr);
    // Pixels outside the rendered region stay magenta, so both ways must leave the same pixels
    // untouched.
    out.fill(Qt::magenta);
    // An empty QRegion renders the whole widget.
    page.render(&out, QPoint(), region);
    return out;
}

} // namespace

// One painter over the whole image is the reference. Banded painting must give the same pixels at
// ratios 1, 2 and 1.25.
TEST(BandPaint, BandsPaintWhatOnePainterPaints) {
    for (const qreal dpr : {1.0, 2.0, 1.25}) {
        QImage whole(QSize(240, 300) * dpr, QImage::Format_ARGB32_Premultiplied);
        whole.setDevicePixelRatio(dpr);
        whole.fill(Qt::transparent);
        {
            QPainter painter(&whole);
            painter.setRenderHint(QPainter::Antialiasing);
            drawShapes(painter);
        }
        // The image is left unfilled here: paintInBands fills it with the given transparent colour
        // before anything is drawn.
        QImage banded(whole.size(), whole.format());
        banded.setDevicePixelRatio(dpr);
        std::vector<QRectF> bands;
        // The callback ignores its band and draws every shape. The images can only match if each
        // band's painting reaches that band's rows alone, since translucent shapes painted twice
        // would come out darker.
        paintInBands(banded, Qt::transparent, [&](QPainter& painter, const QRectF&) { drawShapes(painter); });
        EXPECT_EQ(banded, whole) << "ratio " << dpr;
    }
}

// The bands tile the image's full width from top to bottom with no gap or overlap, and the fill
// colour reaches every row.
TEST(BandPaint, BandsCoverTheImageOnceAndFillIt) {
    QImage image(QSize(64, 500), QImage::Format_ARGB32_Premultiplied);
    std::mutex mutex;
    std::vector<QRectF> bands;
    // Bands are recorded under a mutex, so the test holds even if the callback runs on several
    // threads.
    paintInBands(image, Qt::red, [&](QPainter&, const QRectF& band) {
        std::lock_guard lock(mutex);
        bands.push_back(band);
    });
    // The test does not rely on the order the bands arrive in, so it sorts them by top before
    // chaining.
    std::sort(bands.begin(), bands.end(), [](const QRectF& a, const QRectF& b) { return a.top() < b.top(); });
    ASSERT_FALSE(bands.empty());
    double next = 0;
    for (const QRectF& band : bands) {
        // Exact equality: each band must start where the previous one ended.
        EXPECT_EQ(band.top(), next);
        EXPECT_EQ(band.width(), 64);
        next = band.bottom();
    }
    EXPECT_EQ(next, 500);
    // The first, middle and last rows, checked at the rightmost column, prove the fill covers the
    // whole height and width.
    for (int y : {0, 250, 499})
        EXPECT_EQ(image.pixel(63, y), qRgb(255, 0, 0));
}

// The copy lands where drawImage would put the picture, within the repainted region only, at both ratios.
TEST(BandPaint, OpaqueCopyMatchesDrawImage) {
    // The cases cover the whole page, one rectangle, two rectangles and a fractional ratio. The
    // rectangle at (120, 90, 60, 60) runs past the picture's bottom edge at y 130, so the copy
    // must stop where the picture ends.
    const struct {
        qreal dpr;
        QRegion region;
    } cases[] = {
        {1, QRegion()},
        {2, QRegion()},
        {1, QRegion(50, 40, 90, 30)},
        {2, QRegion(50, 40, 90, 30) + QRegion(120, 90, 60, 60)},
        {1.5, QRegion()},
    };
    for (const auto& c : cases) {
        // The copying child and the drawImage child render the same page, region and ratio, so any
        // difference comes from the copy alone.
        const QImage copied = renderPage(c.dpr, true, c.region);
        const QImage drawn = renderPage(c.dpr, false, c.region);
        EXPECT_EQ(copied, drawn) << "ratio " << c.dpr << ", " << c.region.rectCount() << " rects";
    }
}

// Only the part asked for is copied; the rest keeps what the painter shows.
TEST(BandPaint, OpaqueCopyOfAPartLeavesTheRest) {
    QImage target(QSize(200, 160), QImage::Format_ARGB32_Premultiplied);
    target.fill(Qt::magenta);
    const QImage picture = opaquePicture(QSize(100, 100), 1);
    {
        QPainter painter(&target);
        // The region is in picture coordinates: a disc filling the 100 x 100 picture. Drawn at
        // (30, 20), the disc's centre lands at (80, 70) on the target.
        drawOpaqueImage(painter, QPoint(30, 20), picture, QRegion(0, 0, 100, 100, QRegion::Ellipse));
    }
    // Target (80, 70) minus the offset (30, 20) is picture (50, 50).
    EXPECT_EQ(target.pixel(80, 70), picture.pixel(50, 50));     // the middle
    // Picture (1, 1) lies outside the disc, so the magenta underneath must remain.
    EXPECT_EQ(target.pixel(31, 21), QColor(Qt::magenta).rgb()); // a corner of the square
    EXPECT_EQ(target.pixel(129, 119), QColor(Qt::magenta).rgb());
    // Picture (0, 50) is the leftmost point of the disc's middle row, and it counts as inside.
    EXPECT_EQ(target.pixel(30, 70), picture.pixel(0, 50)); // the disc's left edge
}
