/*
 * Helpers for pixel tests: blending a colour over an opaque one, reading the device pixel under a
 * logical point, and comparing it within a per-channel tolerance. A failing probe saves the whole
 * image beside the test program and returns a message with that path; a passing probe returns an
 * empty string.
 */
#include "PixelProbe.h"

#include <QCoreApplication>
#include <QDir>
#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace hvtest {

QColor over(const QColor& top, const QColor& bottom) {
    const double a = top.alphaF();
    // Each channel is t·a + b·(1 − a), rounded: red 200 at alpha 0.5 over red 100 gives 150. The
    // result is opaque and bottom's alpha is ignored.
    const auto mix = [a](int t, int b) { return int(std::lround(t * a + b * (1 - a))); };
    return QColor(mix(top.red(), bottom.red()), mix(top.green(), bottom.green()),
                  mix(top.blue(), bottom.blue()));
}

QColor pixelAt(const QImage& image, QPointF at) {
    const qreal dpr = image.devicePixelRatio();
    // At ratio 2, the logical point (10.3, 4.7) reads device pixel (20, 9); points outside the
    // image clamp to the nearest edge pixel.
    const int x = std::clamp(int(std::floor(at.x() * dpr)), 0, image.width() - 1);
    const int y = std::clamp(int(std::floor(at.y() * dpr)), 0, image.height() - 1);
    return image.pixelColor(x, y);
}

QString keepPicture(const QImage& image, const QString& name) {
    // Next to the test program (build/bin/probe-failures), wherever the test was started from.
    const QDir dir(QCoreApplication::applicationDirPath() + QStringLiteral("/probe-failures"));
    dir.mkpath(QStringLiteral("."));
    QString safe = name;
    // Slashes and spaces become underscores, so a name with either stays one file directly in
    // probe-failures.
    safe.replace(QLatin1Char('/'), QLatin1Char('_')).replace(QLatin1Char(' '), QLatin1Char('_'));
    const QString path = dir.absoluteFilePath(safe + QStringLiteral(".png"));
    image.save(path);
    return path;
}

std::string probe(const QImage& image, QPointF at, const QColor& expected, const QString& name,
                  int tolerance) {
    const QColor actual = pixelAt(image, at);
    // The largest difference over the four channels, alpha included, is the one compared with the
    // tolerance.
    const int d =
        std::max({std::abs(actual.red() - expected.red()), std::abs(actual.green() - expected.green()),
                  std::abs(actual.blue() - expected.blue()), std::abs(actual.alpha() - expected.alpha())});
    if (d <= tolerance) return {};
    const QString path = keepPicture(image, name);
    return QStringLiteral("%1 at (%2, %3): got %4 alpha %5, expected %6 alpha %7; picture kept at %8")
        .arg(name)
        .arg(at.x())
        .arg(at.y())
        .arg(actual.name())
        .arg(actual.alpha())
        .arg(expected.name())
        .arg(expected.alpha())
        .arg(path)
        .toStdString();
}

} // namespace hvtest
