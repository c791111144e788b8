#pragma once

#include <atomic>
#include <memory>
#include <mutex>

namespace hv {

class DiskScanner;
class FileTree;

/// Lets the main thread stop a live refresh's background listing part-way: the listing asks isCut()
/// between folders, and the scan of a new subfolder under way when cut() comes is cancelled. Shared by the
/// main thread and the listing's job; any thread.
class ListingCut {
public:
    /// From now on isCut() is true, and the scan that scan() runs (if any) is cancelled.
    void cut();
    [[nodiscard]] bool isCut() const { return m_cut.load(std::memory_order_acquire); }
    /// Runs the scanner on the calling thread and returns its tree; throws ScanError::cancelled when cut
    /// (before it started or while it ran), else what DiskScanner::run throws.
    [[nodiscard]] std::unique_ptr<FileTree> scan(DiskScanner& scanner);

private:
    std::atomic<bool> m_cut{false};
    std::mutex m_mutex;
    DiskScanner* m_scanning = nullptr; ///< guarded by m_mutex
};

} // namespace hv
