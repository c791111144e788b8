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
    // As much room above as below, so a control centred in the toolbar has its capsule centred there.
    const int vertical = int(std::ceil(std::max(e.top(), e.bottom())));
    // Beside the capsule the shadow is under 2 % of its colour after 5 px; keeping only that much lets
    // neighbours sit 10 px apart.
    const int horizontal = std::min(int(std::ceil(std::max(e.left(), e.right()))), kSideRoom);
    return {horizontal, vertical, horizontal, vertical};
}

int layoutSpacing(int capsuleGap) {
    const QMargins m = shadowMargins();
    return std::max(0, capsuleGap - m.left() - m.right());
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

QSize sizeAround(int capsuleWidth) {
    const QMargins m = shadowMargins();
    return {capsuleWidth + m.left() + m.right(), int(kHeight) + m.top() + m.bottom()};
}

} // namespace ToolbarCapsule
