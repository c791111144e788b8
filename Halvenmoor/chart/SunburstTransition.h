#pragma once

#include "chart/ZoomMap.h"
#include "layout/SunburstLayout.h"
#include "platform/Clock.h"
#include "platform/Scheduler.h"

#include <QObject>
#include <memory>
#include <optional>

// What the chart's transition is doing: unfolding the rings (blossom), carrying the old picture into a new
// layout (zoom) or nothing. One per chart, living as long as the chart; main thread only. Only isAnimating is
// announced; the drawing reads the other fields every frame.
class SunburstTransition : public QObject {
    Q_OBJECT

public:
    struct Kind {
        enum class Type { zoom, none, blossom };
        Type type = Type::none;
        ZoomMap map; // meaningful for zoom only

        [[nodiscard]] static Kind none() { return {}; }
        [[nodiscard]] static Kind blossom() { return {Type::blossom, {}}; }
        [[nodiscard]] static Kind zoom(ZoomMap map) { return {Type::zoom, map}; }
        friend bool operator==(const Kind&, const Kind&) = default;
    };
    using Layout = std::shared_ptr<const hv::SunburstLayout>;

    // `clock` and `scheduler` must outlive the transition; the finish call is cancelled when it goes away.
    SunburstTransition(const hv::Clock& clock, hv::Scheduler& scheduler, QObject* parent = nullptr);
    ~SunburstTransition() override;

    // Starts `kind` from the layout `from` (none for a blossom), lasting `duration` seconds from `delay`
    // seconds on. Replaces a running transition; only the last one started ends the running state, after
    // duration + delay.
    void startTransition(Kind kind, Layout from, double duration, double delay);

    // The chart came on screen: remembers its tree and layout, and unfolds the rings for 0.9 s after 0.3 s.
    void handleAppear(std::shared_ptr<const hv::FileTree> tree, Layout layout);
    // The owner handed over a new layout: nothing moves when it shows the last one's picture under new
    // handles; else zooms for 0.5 s from the last one when both belong to the tree and a sound map exists,
    // else blossoms for 0.6 s.
    void handleLayoutChange(Layout layout);
    // Keeps the tree in step with the chart's, so a zoom map is only computed on the tree both layouts belong
    // to; the last layout of another tree is forgotten (nothing to zoom from).
    void setTree(std::shared_ptr<const hv::FileTree> tree);

    // Progress 0 ... 1 of the running transition at `date` (seconds of the clock); 1 when none runs. A start
    // still in the future and a value that is not a number count as 0.
    [[nodiscard]] double progress(double date) const;
    // Pointer input and the hover label wait while the rings unfold or a zoom moves the picture; a zoom with
    // the identity map (same focus, new content) lets them through.
    [[nodiscard]] bool inputBlocked() const;

    [[nodiscard]] bool isAnimating() const { return m_isAnimating; }
    [[nodiscard]] const Kind& kind() const { return m_kind; }
    [[nodiscard]] const Layout& from() const { return m_from; }
    [[nodiscard]] const Layout& current() const { return m_current; }
    [[nodiscard]] double startDate() const { return m_startDate; }
    [[nodiscard]] double duration() const { return m_duration; }
    [[nodiscard]] const std::shared_ptr<const hv::FileTree>& tree() const { return m_tree; }

signals:
    void isAnimatingChanged();

private:
    void setAnimating(bool animating);

    const hv::Clock& m_clock;
    hv::Scheduler& m_scheduler;
    bool m_isAnimating = false;
    Kind m_kind;
    Layout m_from;
    Layout m_current;
    double m_startDate = -1e300; // the distant past
    double m_duration = 0.5;
    hv::ScheduledTask m_finishTask;
    std::shared_ptr<const hv::FileTree> m_tree;
};
