#pragma once

#include "look/SrgbColor.h"

#include <QMargins>
#include <QPainter>
#include <QPainterPath>
#include <QRectF>

// The look shared by raised controls (pill buttons, the split button): a continuous capsule, a 1-px inner
// outline in Theme.hairline, and Theme.shadow at 70 % with blur 4, 2 px down.
namespace RaisedCapsule {

// The room a raised control keeps around its capsule for the shadow (left, top, right, bottom).
[[nodiscard]] QMargins shadowMargins();

void paintShadow(QPainter& painter, const QRectF& capsule, bool isDark);
// The 1-px outline drawn inside the edge of `capsule`.
void paintOutline(QPainter& painter, const QRectF& capsule, bool isDark);
// Shadow, fill and outline of a plain pill.
void paint(QPainter& painter, const QRectF& capsule, const SrgbColor& fill, bool isDark);

} // namespace RaisedCapsule
