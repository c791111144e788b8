#pragma once

#include <QMargins>
#include <QPainter>
#include <QRectF>
#include <QSize>

// The look of the report toolbar's controls (history buttons, Volumes button, path bar): a 34-px-high
// continuous capsule filled with Theme.toolbarButton, a 1-px inner outline in Theme.hairline, and
// Theme.shadow with blur 6, 2 px down. Widgets that draw it keep shadowMargins() around the capsule.
namespace ToolbarCapsule {

inline constexpr qreal kHeight = 34;
// The most room kept beside a capsule for its shadow.
inline constexpr int kSideRoom = 5;

// The room kept around the capsule for its shadow (left, top, right, bottom; top and bottom alike).
[[nodiscard]] QMargins shadowMargins();
// The spacing of a layout whose controls (each keeping shadowMargins()) should show `capsuleGap` px
// between their capsules.
[[nodiscard]] int layoutSpacing(int capsuleGap);
// Shadow, fill and outline of `capsule`.
void paint(QPainter& painter, const QRectF& capsule, bool isDark);
// The capsule inside a widget's rectangle that keeps shadowMargins() around it: full width, kHeight high,
// centred vertically.
[[nodiscard]] QRectF capsuleIn(const QRectF& widgetRect);
// The size of a widget whose capsule is `capsuleWidth` wide: kHeight high, with shadowMargins() around.
[[nodiscard]] QSize sizeAround(int capsuleWidth);

} // namespace ToolbarCapsule
