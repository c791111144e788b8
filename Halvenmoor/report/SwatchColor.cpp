/*
 * Gives the legend swatch colour of each segment kind as a light/dark pair built from Display P3
 * components. A folder takes SegmentColor's colour for its hue at depth 1; every other kind gets a
 * fixed pair.
 */
#include "report/SwatchColor.h"

#include "look/DisplayP3.h"
#include "look/SegmentColor.h"

namespace hv {

namespace {

SrgbColor p3(int r, int g, int b) {
    return displayP3(r / 255.0, g / 255.0, b / 255.0);
}

} // namespace

DynamicColor swatchColor(const SunburstSegment& segment) {
    switch (segment.kind) {
    case SunburstSegment::Kind::directory:
        return SegmentColor::segmentColor(1, segment.hue);
    case SunburstSegment::Kind::file:
        return dynamicColor(p3(110, 119, 116), p3(166, 175, 171));
    case SunburstSegment::Kind::smallerObjects:
        return dynamicColor(p3(110, 118, 115), p3(166, 175, 171));
    case SunburstSegment::Kind::hiddenSpace:
        return dynamicColor(p3(122, 60, 137), p3(122, 60, 137));
    }
    // Reached only for a kind outside the listed cases; it falls back to the file colour.
    return dynamicColor(p3(110, 119, 116), p3(166, 175, 171));
}

} // namespace hv
