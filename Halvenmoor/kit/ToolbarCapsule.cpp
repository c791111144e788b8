#include "kit/ToolbarCapsule.h"

#include "kit/RaisedCapsule.h"
#include "look/ContinuousRect.h"
#include "look/Shadow.h"
#include "look/Theme.h"

#include <algorithm>
#include <cmath>

namespace {
Shadow capsuleShadow(bool isDark) {
    return {Theme::shadow.resolved(isDark), 6, 0, 2};
}
} // namespace

namespace ToolbarCapsule {

QMargins shadowMargins() {
    const QMarginsF e = capsuleShadow(true).extent();
    return {int(std::ceil(e.left())), int(std::ceil(e.top())), int(std::ceil(e.right())),
            int(std::ceil(e.bottom()))};
}

void paint(QPainter& painter, const QRectF& capsule, bool isDark) {
    capsuleShadow(isDark).paint(painter, capsule, std::min(capsule.width(), capsule.height()) / 2);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(ContinuousRect::capsule(capsule), Theme::toolbarButton.color(isDark));
    painter.restore();
    RaisedCapsule::paintOutline(painter, capsule, isDark);
}

QRectF capsuleIn(const QRectF& widgetRect) {
    const QRectF inner = widgetRect.marginsRemoved(QMarginsF(shadowMargins()));
    const qreal h = std::min(kHeight, inner.height());
    return {inner.left(), inner.top() + (inner.height() - h) / 2, inner.width(), h};
}

} // namespace ToolbarCapsule
