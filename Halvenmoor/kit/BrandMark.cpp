/*
 * Sizes the widget from the name font's metrics and paints the sprout, vertically centred, with
 * the name to its right.
 */
#include "kit/BrandMark.h"

#include "look/AppFont.h"
#include "look/Appearance.h"
#include "look/SproutShape.h"
#include "look/Theme.h"

#include <QFontMetricsF>
#include <QPainter>
#include <cmath>

namespace {
constexpr qreal kSproutWidth = 14;
constexpr qreal kSproutHeight = 16;
constexpr qreal kSpacing = 7;
// Shown verbatim: the product's name is not translated.
const QString kName = QStringLiteral("Halvenmoor");

QFont nameFont() {
    return AppFont::font(14, QFont::DemiBold);
}
} // namespace

BrandMark::BrandMark(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize BrandMark::sizeHint() const {
    const QFontMetricsF metrics(nameFont());
    // Example: a text advance of 90.3 gives a width of 14 + 7 + 90.3 = 111.3, and ceil rounds it
    // to 112 so nothing is clipped.
    const qreal width = kSproutWidth + kSpacing + metrics.horizontalAdvance(kName);
    const qreal height = std::max(kSproutHeight, metrics.height());
    return {int(std::ceil(width)), int(std::ceil(height))};
}

QRectF BrandMark::sproutRect() const {
    // The sprout is centred vertically; in a widget shorter than 16 px its top goes negative.
    return {0, (height() - kSproutHeight) / 2, kSproutWidth, kSproutHeight};
}

void BrandMark::paintEvent(QPaintEvent*) {
    const bool dark = Appearance::currentIsDark();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(SproutShape::path(sproutRect()), Theme::accent.color(dark));
    painter.setFont(nameFont());
    painter.setPen(Theme::primaryText.color(dark));
    // The text starts 21 px in, just after the sprout and the spacing.
    const QRectF text(kSproutWidth + kSpacing, 0, width() - kSproutWidth - kSpacing, height());
    painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter, kName);
}
