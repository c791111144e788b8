/*
 * Wraps a FileWatcher that holds changes from construction, so the scan can register folders while
 * changes are kept back. follow() installs the handler, starts delivery and returns a
 * FollowingWatch that keeps the ScanWatch alive while passing through stop, limit and watch count.
 */
#include "model/ScanWatch.h"

namespace hv {

namespace {

class FollowingWatch final : public LiveWatch {
public:
    explicit FollowingWatch(std::shared_ptr<ScanWatch> scan, FileWatcher& watcher)
        : m_scan(std::move(scan)), m_watcher(watcher) {}
    ~FollowingWatch() override { m_watcher.stop(); }
    void stop() override { m_watcher.stop(); }
    [[nodiscard]] FileWatcher::Limit limit() const override { return m_watcher.limit(); }
    [[nodiscard]] size_t watchCount() const override { return m_watcher.watchCount(); }

private:
    std::shared_ptr<ScanWatch> m_scan;
    FileWatcher& m_watcher;
};

} // namespace

ScanWatch::ScanWatch(const std::string& root, std::chrono::milliseconds latency)
    : m_handler(std::make_shared<FileWatcher::Handler>()),
      m_watcher(root, latency, [handler = m_handler](std::vector<FileWatcher::Change> changes) {
          // Written before the watcher was started, which is before any delivery.
          if (*handler) (*handler)(std::move(changes));
      }) {
    m_watcher.holdForScan();
}

ScanWatch::~ScanWatch() {
    m_watcher.stop();
}

void ScanWatch::beforeListing(int folderFd, uint64_t device, std::string_view path) noexcept {
    m_watcher.beforeListing(folderFd, device, path);
}

std::unique_ptr<LiveWatch> ScanWatch::follow(const std::shared_ptr<ScanWatch>& scan,
                                             FileWatcher::Handler handler) {
    // m_taken makes the takeover one-shot: a second follow() returns null rather than replacing
    // the handler.
    if (!scan || scan->m_taken) return nullptr;
    scan->m_taken = true;
    *scan->m_handler = std::move(handler);
    // Starting comes only after the handler is stored, because the delivery callback reads the
    // slot without a lock.
    scan->m_watcher.start();
    return std::make_unique<FollowingWatch>(scan, scan->m_watcher);
}

} // namespace hv
