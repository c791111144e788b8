#pragma once

#include "tree/FileTree.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace hv {

/// The trees of one helper run, in the order they were added, until they are written as one archive stream.
///
/// The pipe may be opened only after the last scan, so every tree must wait for the write; a tree holds far
/// more than it writes (its arenas' page tables alone are hundreds of KiB, even for an empty folder). So only
/// the newest tree is kept whole: adding another turns the one before into its archive entry, and frees it.
/// Memory then follows what will be written, not how many paths were listed.
class ScanResults {
public:
    /// Takes `tree` (scanned from `pathBytes`) as the next entry. Throws what the archive writer throws (an
    /// engine limit), or std::bad_alloc.
    void add(std::string pathBytes, std::unique_ptr<FileTree> tree);

    /// The entries added so far.
    [[nodiscard]] size_t size() const { return m_count; }

    /// Writes one archive stream of every entry, in order, into `sink`, in chunks of at least
    /// TreeArchive::chunkBytes but the last; the stream is the one TreeArchive::write gives for the same
    /// trees. Whatever the sink throws ends the write and is thrown on.
    void write(const std::function<void(std::string_view)>& sink) const;

private:
    /// Entries already in archive form (path and records, no stream header), one buffer each.
    std::vector<std::vector<uint8_t>> m_written;
    std::string m_lastPath;
    std::unique_ptr<FileTree> m_last;
    size_t m_count = 0;
};

} // namespace hv
