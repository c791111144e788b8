/*
 * Checks the pinch gesture state machine, then which node the delete key acts on given what the
 * chart and the legend hover. Each PinchZoom case feeds `step` (a delta, and whether the pointer
 * is over a folder) and `end` to one object and compares each Outcome. The expected scales equal 1
 * + 0.35 × the summed deltas, held between 0.92 and 1.08. A summed pinch of 1 + Σdelta below 0.8
 * zooms out, and one above 1.25 opens a hovered folder.
 */
#include "report/PinchZoom.h"
#include "report/ReportKeys.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using hv::PinchZoom;
using Command = PinchZoom::Command;

namespace {

// One event of a gesture: a step of `delta` over a folder or not, or the gesture's end.
struct Event {
    // step events carry a delta and the folder flag; end events ignore both.
    enum { step, end } kind = step;
    double delta = 0;
    bool folder = false;
    PinchZoom::Outcome expected;
};

Event stepBy(double delta, bool folder, double scale, bool springBack = false,
             Command command = Command::none) {
    // Omitting the last two arguments expects no spring-back and no command, as a pinch in
    // progress gives.
    return {Event::step, delta, folder, {scale, springBack, command}};
}
Event ended(double from) {
    // end is expected to spring back from the scale the gesture left, with no command.
    return {Event::end, 0, false, {from, true, Command::none}};
}

} // namespace

TEST(PinchZoom, EachPinchZoomsAtMostOnce) {
    struct Case {
        std::string name;
        std::vector<Event> events;
    };
    // Case "closing below 0.8": a sum of −0.25 makes 0.75, so it zooms out with the scale held at
    // 0.92 (1 − 0.0875 would be 0.9125). Every later step returns 1 until end. In the last case,
    // −0.1875 gives 0.8125, which stays above 0.8 and only scales to 0.934375.
    const Case cases[] = {
        {"a small pinch follows the fingers and springs back",
         {stepBy(0.1, false, 1.035), stepBy(-0.05, false, 1.0175), ended(1.0175)}},
        {"the scale is held between 0.92 and 1.08",
         {stepBy(0.125, false, 1.04375), stepBy(0.125, false, 1.08), ended(1.08)}},
        {"closing below 0.8 zooms out once and ignores the rest of the gesture",
         {stepBy(-0.25, false, 0.92, true, Command::zoomOut), stepBy(-0.2, false, 1), stepBy(0.9, true, 1),
          ended(1)}},
        {"the next pinch may zoom again",
         {stepBy(-0.25, false, 0.92, true, Command::zoomOut), ended(1),
          stepBy(-0.25, false, 0.92, true, Command::zoomOut)}},
        {"opening beyond 1.25 over a file only holds the chart at its largest",
         {stepBy(0.3, false, 1.08), stepBy(0.05, false, 1.08), ended(1.08)}},
        {"file, then folder beyond 1.25: opens",
         {stepBy(0.3, false, 1.08), stepBy(0.01, true, 1.08, true, Command::openHovered),
          stepBy(0.5, true, 1)}},
        {"exactly 1.25 does not open; just above 0.8 does not zoom out",
         {stepBy(0.25, true, 1.08), ended(1.08), stepBy(-0.1875, false, 0.934375)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new PinchZoom for each case, so "the next pinch may zoom again" proves that `end`
        // alone resets the once-per-gesture lock.
        PinchZoom pinch;
        int index = 0;
        for (const Event& e : c.events) {
            SCOPED_TRACE(index++);
            const PinchZoom::Outcome out = e.kind == Event::end ? pinch.end() : pinch.step(e.delta, e.folder);
            // Compared within 1e-9 because the scales come from floating-point arithmetic.
            EXPECT_NEAR(out.scale, e.expected.scale, 1e-9);
            EXPECT_EQ(out.springBack, e.expected.springBack);
            EXPECT_EQ(out.command, e.expected.command);
        }
    }
}

// The chart's hover decides whenever there is one. A small-items or hidden-space segment there
// gives no target, even when the legend hovers a node. The legend is only asked when the chart
// hovers nothing, and only node keys ever become targets.
TEST(ReportKeys, DeleteActsOnTheChartsHoverFirstAndOnlyOnNodes) {
    using hv::SegmentKey;
    const hv::NodeRef a = hv::NodeRef(5u);
    const hv::NodeRef b = hv::NodeRef(9u);
    struct Case {
        const char* name;
        std::optional<SegmentKey> chart;
        std::optional<SegmentKey> list;
        std::optional<hv::NodeRef> target;
    };
    const Case cases[] = {
        {"chart node", SegmentKey::node(a), SegmentKey::node(b), a},
        {"legend node while the chart hovers nothing", std::nullopt, SegmentKey::node(b), b},
        {"small items hovered in the chart: nothing, whatever the legend hovers", SegmentKey::smaller(a),
         SegmentKey::node(b), std::nullopt},
        {"hidden space hovered in the chart", SegmentKey::hidden(), std::nullopt, std::nullopt},
        {"small items in the legend", std::nullopt, SegmentKey::smaller(a), std::nullopt},
        {"nothing hovered", std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(hv::ReportKeys::collectTarget(c.chart, c.list), c.target);
    }
}
