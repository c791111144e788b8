/*
 * Gathers the trees of one run into a single archive stream while keeping only the newest tree in
 * memory. add turns the previous tree into its stream entry (path and records, header stripped),
 * stores that buffer and frees the tree. write then sends a new stream header carrying the total
 * count, every stored entry in order, and finally the newest tree, serialized only at that point.
 */
#include "ScanResults.h"

#include "archive/TreeArchive.h"

#include <algorithm>
#include <span>

namespace hv {

namespace {

/// Hands the entries of a one-tree stream to `to`, without the stream's header.
void writeEntry(const std::string& pathBytes, const FileTree& tree,
                const std::function<void(std::span<const uint8_t>)>& to) {
    // Counts down the header bytes still to drop; they may span chunks, so a 4-byte first chunk
    // when more are due is swallowed whole and the rest is cut from the next.
    size_t header = TreeArchive::headerBytes;
    TreeArchive::write({{pathBytes, &tree}}, [&](std::span<const uint8_t> chunk) {
        const size_t skip = std::min(header, chunk.size());
        header -= skip;
        if (skip < chunk.size()) to(chunk.subspan(skip));
    });
}

std::string_view asText(std::span<const uint8_t> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

} // namespace

void ScanResults::add(std::string pathBytes, std::unique_ptr<FileTree> tree) {
    if (m_last) {
        std::vector<uint8_t> entry;
        writeEntry(m_lastPath, *m_last, [&](std::span<const uint8_t> chunk) {
            entry.insert(entry.end(), chunk.begin(), chunk.end());
        });
        // The buffer stays in m_written until write, so spare capacity would hold memory for the
        // rest of the run.
        entry.shrink_to_fit();
        m_written.push_back(std::move(entry));
        m_last.reset();
    }
    m_lastPath = std::move(pathBytes);
    m_last = std::move(tree);
    ++m_count;
}

void ScanResults::write(const std::function<void(std::string_view)>& sink) const {
    std::vector<uint8_t> pending;
    const auto flush = [&] {
        sink(asText(pending));
        pending.clear();
    };
    const auto append = [&](std::span<const uint8_t> bytes) {
        // A large piece skips the buffer only when nothing is pending, so bytes never pass earlier
        // ones.
        if (pending.empty() && bytes.size() >= TreeArchive::chunkBytes) return sink(asText(bytes));
        pending.insert(pending.end(), bytes.begin(), bytes.end());
        if (pending.size() >= TreeArchive::chunkBytes) flush();
    };

    // The header is made fresh with the full count, since each stored entry came from a one-tree
    // stream whose header was cut off.
    append(TreeArchive::streamHeader(uint32_t(m_count)));
    for (const auto& entry : m_written)
        append(entry);
    if (m_last) writeEntry(m_lastPath, *m_last, append);
    // Sends whatever is left, which may be shorter than chunkBytes or empty.
    flush();
}

} // namespace hv
