#pragma once

#include "layout/SunburstLayout.h"

#include <optional>

// How a zoom carries the old picture into the new one: an old layout angle a goes to a * scale + offset and
// an old ring depth d to d + depthShift. The identity (1, 0, 0) keeps everything in place.
struct ZoomMap {
    double scale = 1;
    double offset = 0;
    int depthShift = 0;

    [[nodiscard]] bool isIdentity() const { return scale == 1 && offset == 0 && depthShift == 0; }
    friend bool operator==(const ZoomMap&, const ZoomMap&) = default;
};

// The map from `from` to `to`, both laid out on `tree`: zooming in stretches the old segment of the new focus
// over the new sweep and moves every old ring inwards; zooming out shrinks the old picture into the range the
// old focus takes in the new layout; any other pair (same focus, other branches) gets the identity.
//
// None when there is nothing sound to map: a focus that is no longer a live node of `tree` (the layout is
// older than a refresh or a Waste-bin change: a ref of another tree, a detached slot, a node in the Waste
// bin), an angle range of zero width (a folder that was emptied) or a map that is not finite. The caller then
// blossoms instead of zooming.
[[nodiscard]] std::optional<ZoomMap> zoomMap(const hv::SunburstLayout& from, const hv::SunburstLayout& to,
                                             const hv::FileTree& tree);

// Whether `to` draws exactly the picture `from` drew, only with other handles: what a live refresh leaves
// when it moved the shown nodes to new records without changing a figure. Every ring holds the same segments
// in the same order (kind, ring, angles, hue, bytes, merged count; not their nodes), and `to` stays where
// `from` was: the same focus, or an old focus that is no longer a live node of `tree` (it was moved). Two
// live folders that happen to look alike are another place, not the same picture.
[[nodiscard]] bool showsSamePicture(const hv::SunburstLayout& from, const hv::SunburstLayout& to,
                                    const hv::FileTree& tree);
