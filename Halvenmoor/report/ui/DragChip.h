#pragma once

#include "layout/SegmentKey.h"
#include "look/DynamicColor.h"
#include "tree/NodeRef.h"

#include <QPixmap>
#include <QPoint>
#include <QString>
#include <optional>

class QDrag;
class QObject;

namespace hv {
class ReportModel;
}

// The capsule that follows the pointer while a node is dragged from the chart or the legend: the node's
// colour dot, its name (the source's name for the root; cut in the middle past 220 px, never wrapped) and its
// size (the root's plus the hidden bytes), on the tooltip background tinted with the node's colour. It is
// drawn in the appearance the app has when the drag starts, at the screen's device pixel ratio, with 22 px of
// empty space before it so that the pointer does not cover it.
class DragChip {
public:
    struct Content {
        QString title;
        QString size;
        DynamicColor color;
    };

    // What the chip of `node` shows.
    [[nodiscard]] static Content content(const hv::ReportModel& report, hv::NodeRef node);
    // The chip as a picture at `dpr` (device pixel ratio set), in the dark or light appearance.
    [[nodiscard]] static QPixmap render(const Content& content, qreal dpr, bool dark);
    // Where the pointer sits on the picture: at its leading edge, halfway down.
    [[nodiscard]] static QPoint hotSpot();

    // A drag of `node` with its "hv-collect:" payload and chip, owned by `source` (start it with exec()).
    // With no node, or a node that is not in the report's tree, the drag carries nothing and shows no chip.
    [[nodiscard]] static QDrag* makeDrag(QObject* source, const hv::ReportModel& report,
                                         std::optional<hv::NodeRef> node, qreal dpr);

    // The same for the segment a drag starts on (the chart's menu target, a legend row's segment): only a
    // node's segment carries something; none, the small-items group and hidden space carry nothing.
    [[nodiscard]] static QDrag* makeSegmentDrag(QObject* source, const hv::ReportModel& report,
                                                std::optional<hv::SegmentKey> segment, qreal dpr);

    static constexpr int height = 34;
    static constexpr int leadingSpace = 22;
    static constexpr int maxTitleWidth = 220;
};
