#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace hv {

/// How a DiskScanner runs. A value; construction clamps the worker count and buffer size into range.
class ScanOptions {
public:
    static constexpr int maxWorkerCount = 62; // plus arena 0 for the root: every arena id of a tree
    static constexpr size_t minBufferSize = 4096;
    static constexpr size_t defaultBufferSize = 65536;

    /// The settings as asked for, filled by field name: `ScanOptions({.workerCount = 2})`.
    struct Settings {
        /// Clamped to 1...62.
        int64_t workerCount = defaultWorkerCount();
        /// Raised to at least 4,096.
        int64_t bufferSize = defaultBufferSize;
        /// Read mount points below the root (folders and files mounted there) as part of the tree.
        bool crossMountPoints = false;
        /// Absolute paths (bytes) of mount points below the root mapped to the size they count with instead
        /// of being read.
        std::map<std::string, uint64_t> fixedSizeMountPoints;
        /// The root is the system's startup disk.
        bool startupDisk = false;
        /// Called by a worker with each folder open as `folderFd` (not to be kept or closed) and its path
        /// (bytes; "" for the root of a scan of "/") before any of its entries is read: a seam for tests that
        /// change the disk at chosen moments of a scan. Runs on several workers at once; must not throw.
        /// None by default.
        std::function<void(int folderFd, std::string_view path)> beforeListing;
    };

    /// The defaults: defaultWorkerCount() workers, 64 KiB buffers, mount points not crossed.
    ScanOptions();
    /// `settings` with the worker count and buffer size clamped into range.
    explicit ScanOptions(Settings settings);

    /// 4 below 6 processors, else two thirds of them (rounded down), at most 12.
    [[nodiscard]] static int defaultWorkerCount(int processors);
    /// defaultWorkerCount of the processors online now.
    [[nodiscard]] static int defaultWorkerCount();
    /// Processors online now (at least 1).
    [[nodiscard]] static int onlineProcessors();

    [[nodiscard]] int workerCount() const { return m_workerCount; }
    [[nodiscard]] size_t bufferSize() const { return m_bufferSize; }
    [[nodiscard]] bool crossMountPoints() const { return m_crossMountPoints; }
    [[nodiscard]] const std::map<std::string, uint64_t>& fixedSizeMountPoints() const {
        return m_fixedSizeMountPoints;
    }
    [[nodiscard]] bool startupDisk() const { return m_startupDisk; }
    [[nodiscard]] const std::function<void(int, std::string_view)>& beforeListing() const {
        return m_beforeListing;
    }

private:
    int m_workerCount;
    size_t m_bufferSize;
    bool m_crossMountPoints;
    std::map<std::string, uint64_t> m_fixedSizeMountPoints;
    bool m_startupDisk;
    std::function<void(int, std::string_view)> m_beforeListing;
};

} // namespace hv
