#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

namespace hv {

/// How a DiskScanner runs. A value; the constructor clamps the worker count and buffer size into range.
class ScanOptions {
public:
    static constexpr int maxWorkerCount = 62; // plus arena 0 for the root: every arena id of a tree
    static constexpr size_t minBufferSize = 4096;
    static constexpr size_t defaultBufferSize = 65536;

    /// `workerCount` is clamped to 1...62 and `bufferSize` raised to at least 4,096; the rest is stored as
    /// given. `fixedSizeMountPoints` maps absolute paths (bytes) of mount points below the root to the size
    /// they count with instead of being read. `startupDisk`: the root is the system's startup disk.
    explicit ScanOptions(int64_t workerCount = defaultWorkerCount(), int64_t bufferSize = defaultBufferSize,
                         bool crossMountPoints = false,
                         std::map<std::string, uint64_t> fixedSizeMountPoints = {}, bool startupDisk = false);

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

private:
    int m_workerCount;
    size_t m_bufferSize;
    bool m_crossMountPoints;
    std::map<std::string, uint64_t> m_fixedSizeMountPoints;
    bool m_startupDisk;
};

} // namespace hv
