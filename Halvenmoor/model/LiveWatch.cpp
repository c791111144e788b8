/*
 * Adapts the inotify FileWatcher to the LiveWatch interface that the live updater uses.
 * makeInotifyWatch builds an InotifyWatch, whose constructor starts the watcher, so the returned
 * object is already running. stop, limit, watchCount and followsAll pass straight to the watcher.
 */
#include "model/LiveWatch.h"

namespace hv {

namespace {

class InotifyWatch final : public LiveWatch {
public:
    InotifyWatch(const std::string& root, std::chrono::milliseconds latency, FileWatcher::Handler handler,
                 std::optional<std::chrono::system_clock::time_point> changedSince)
        : m_watcher(root, latency, std::move(handler)) {
        // The watcher's thread walks the tree and adds the watches; this returns at once.
        m_watcher.start(changedSince);
    }
    void stop() override { m_watcher.stop(); }
    [[nodiscard]] FileWatcher::Limit limit() const override { return m_watcher.limit(); }
    [[nodiscard]] size_t watchCount() const override { return m_watcher.watchCount(); }
    [[nodiscard]] bool followsAll() const override { return m_watcher.followsAll(); }

private:
    FileWatcher m_watcher;
};

} // namespace

// Returns the base type so that it fits LiveWatchMaker, and the handler is moved through to the
// watcher.
std::unique_ptr<LiveWatch>
makeInotifyWatch(const std::string& root, std::chrono::milliseconds latency, FileWatcher::Handler handler,
                 std::optional<std::chrono::system_clock::time_point> changedSince) {
    return std::make_unique<InotifyWatch>(root, latency, std::move(handler), changedSince);
}

} // namespace hv
