#pragma once

#include "watch/FileWatcher.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace hv {

/// A started stream of file-system changes below one root, as the live updater uses it: the real one is an
/// inotify FileWatcher, tests hand in their own. The handler runs on the watch's own thread.
class LiveWatch {
public:
    virtual ~LiveWatch() = default;
    /// Stops delivering; no handler call runs after it returns. Idempotent. Owner's thread.
    virtual void stop() = 0;
    /// Why some folders are not watched (budget or system limit reached); none while all are. Any thread.
    [[nodiscard]] virtual FileWatcher::Limit limit() const = 0;
    /// Folders watched now (the setup adds them on the watch's thread). Any thread.
    [[nodiscard]] virtual size_t watchCount() const = 0;
    /// Whether the first walk has ended: every folder within the budget is followed, and what changed before
    /// its watch is reported. Any thread.
    [[nodiscard]] virtual bool followsAll() const { return true; }
};

/// Makes and starts the watch of `root` with `latency`; never fails (a watch that cannot follow anything
/// delivers nothing and says so through limit()). With `changedSince` (the start of the scan the tree came
/// from), what changed from then until each folder's watch is reported too. Must not do the setup of the
/// watches on the calling thread: it runs on the main thread.
using LiveWatchMaker = std::function<std::unique_ptr<LiveWatch>(
    const std::string& root, std::chrono::milliseconds latency, FileWatcher::Handler handler,
    std::optional<std::chrono::system_clock::time_point> changedSince)>;

/// The inotify watch: a FileWatcher started at once, which adds its watches on its own thread.
[[nodiscard]] std::unique_ptr<LiveWatch>
makeInotifyWatch(const std::string& root, std::chrono::milliseconds latency, FileWatcher::Handler handler,
                 std::optional<std::chrono::system_clock::time_point> changedSince);

} // namespace hv
