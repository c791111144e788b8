#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace hv {

/// What the app model needs of the live updater that keeps one scanned source's tree current. The live
/// updater implements it; AppModel holds one per live-watched source id in `updaters`. Main thread only.
class LiveUpdaterHandle {
public:
    virtual ~LiveUpdaterHandle() = default;
    /// Stops following changes: the watcher is stopped and released, pending work cancelled. Idempotent.
    virtual void stop() = 0;
    /// When a save of applied changes is armed, drops the timer and asks for that save at once
    /// (AppModel::saveScan) instead; returns whether it did. False when none is armed (or stop() cancelled
    /// it).
    virtual bool persistNow() = 0;
    /// Lists the folders at `paths` (absolute, bytes, in the tree) again soon, as if they had changed;
    /// `whole`: with everything below them.
    virtual void refreshSoon(const std::vector<std::string>& /*paths*/, bool /*whole*/ = false) {}
    /// Refreshes the changes still waiting (those a throttle holds back included), then calls `then` on the
    /// main thread; at once when none wait. `then` may never come when the source goes meanwhile.
    virtual void refreshPendingNow(std::function<void()> then) { then(); }
    /// Before the app quits: stops following changes (later ones wait for the next launch), refreshes what
    /// is pending once (after a batch that runs, as refreshPendingNow) as far as it can by `until` on the
    /// steady clock, then calls `then` on the main thread, by `until` at the latest. What was not refreshed
    /// by then stays in the tree as last read. Nothing else is refreshed afterwards. `then` may never come
    /// when the source goes meanwhile.
    /// Whether what changed on disk before the watch was in place has been found: the watch's first walk
    /// ended (a watch that could not start never walks). Until then a save of the tree may lack changes the
    /// walk would have found.
    [[nodiscard]] virtual bool hasWalked() const { return true; }
    virtual void finishForQuit(std::function<void()> then, std::chrono::steady_clock::time_point /*until*/) {
        refreshPendingNow(std::move(then));
    }
};

} // namespace hv
