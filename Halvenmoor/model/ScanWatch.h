#pragma once

#include "model/LiveWatch.h"
#include "scan/FileWatcher.h"
#include "scan/ListingObserver.h"

#include <chrono>
#include <memory>
#include <string>

namespace hv {

/// The live watch of a source made before its scan: the scan, as its listing observer, has each folder
/// watched as it is about to list it, and the changes meanwhile are held until the tree is shown and the
/// live updater takes the watch over (follow()). Dropped without that (the scan failed or was cancelled),
/// it gives its watches back.
class ScanWatch final : public ListingObserver {
public:
    /// A watch of `root` that holds from now on; `latency` as for FileWatcher. Never fails.
    ScanWatch(const std::string& root, std::chrono::milliseconds latency);
    ~ScanWatch() override;
    ScanWatch(const ScanWatch&) = delete;
    ScanWatch& operator=(const ScanWatch&) = delete;

    void beforeListing(int folderFd, uint64_t device, std::string_view path) noexcept override;

    /// The watch of the scanned tree, started with `handler` (the held changes first); shares `scan`. Null
    /// when `scan` is null or was taken over already. Main thread.
    [[nodiscard]] static std::unique_ptr<LiveWatch> follow(const std::shared_ptr<ScanWatch>& scan,
                                                           FileWatcher::Handler handler);

private:
    /// The handler, set by follow() before the watcher starts delivering.
    std::shared_ptr<FileWatcher::Handler> m_handler;
    FileWatcher m_watcher;
    bool m_taken = false;
};

} // namespace hv
