#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace hv {

/// Live counters of one running scan, readable from any thread while workers add to them. Counters only
/// grow, by whole folders. Owned by its DiskScanner.
class ScanProgress {
public:
    static constexpr size_t restrictedSampleLimit = 50;

    /// Non-folder entries listed (files, symbolic links, hard-link duplicates, other kinds).
    [[nodiscard]] uint64_t fileCount() const { return m_files.load(std::memory_order_relaxed); }
    /// Folder entries listed, mount points included; the root is not counted.
    [[nodiscard]] uint64_t directoryCount() const { return m_directories.load(std::memory_order_relaxed); }
    /// Sizes of the listed non-folder entries plus the fixed sizes of mount points counted that way.
    [[nodiscard]] uint64_t byteCount() const { return m_bytes.load(std::memory_order_relaxed); }
    /// Folders that could not be opened.
    [[nodiscard]] uint64_t restrictedCount() const { return m_restricted.load(std::memory_order_relaxed); }
    /// A copy of the first 50 restricted folders' paths (bytes), in the order they were met.
    [[nodiscard]] std::vector<std::string> restrictedPaths() const;

    /// Adds one folder's sums.
    void addListed(uint64_t files, uint64_t directories, uint64_t bytes) {
        m_files.fetch_add(files, std::memory_order_relaxed);
        m_directories.fetch_add(directories, std::memory_order_relaxed);
        m_bytes.fetch_add(bytes, std::memory_order_relaxed);
    }
    /// Counts one restricted folder and keeps its path while the sample holds fewer than 50.
    void recordRestricted(std::string path);
    /// Whether recordRestricted would still keep a path (lets callers skip building one).
    [[nodiscard]] bool sampleHasRoom() const { return m_sampleFull.load(std::memory_order_relaxed) == false; }

private:
    std::atomic<uint64_t> m_files{0};
    std::atomic<uint64_t> m_directories{0};
    std::atomic<uint64_t> m_bytes{0};
    std::atomic<uint64_t> m_restricted{0};
    std::atomic<bool> m_sampleFull{false};
    mutable std::mutex m_sampleMutex;
    std::vector<std::string> m_sample;
};

} // namespace hv
