/*
 * Records what a tree holds below one folder as a flat, breadth-first array of entries that share
 * one name buffer, and seals that record. build walks from the folder, appends each folder's
 * children that are not flagged removed, sorts them by name bytes and stores each folder's
 * reading. The three fromTree overloads feed it from a live tree, from a frozen tree (building
 * absolute paths for the reading callback), or from a live tree checked against a seal. seal()
 * keeps the digest plus only those folder readings that differ from what the holding folder passes
 * down, and the sealed fromTree rebuilds the readings from that list and refuses any mismatch.
 */
#include "delete/RecordedContents.h"

#include "tree/FileTree.h"
#include "tree/FrozenTree.h"

#include <algorithm>
#include <cstring>
#include <sodium.h>

namespace hv {

namespace {

// Encodes a reading as nanoseconds since the epoch and an absent one as kNeverRead, so it fits in
// Entry and hashes as plain bytes.
int64_t readAtNs(const std::optional<std::chrono::system_clock::time_point>& at) {
    if (!at) return RecordedContents::kNeverRead;
    return std::chrono::duration_cast<std::chrono::nanoseconds>(at->time_since_epoch()).count();
}

} // namespace

template <typename Tree, typename Reading, typename Stopped>
std::shared_ptr<RecordedContents> RecordedContents::build(const Tree& tree, NodeRef folder,
                                                          const Reading& reading, const Stopped& stopped) {
    auto contents = std::make_shared<RecordedContents>();
    contents->m_device = tree.device();
    // refs runs parallel to m_entries: index i of both names the same node, and the walk ends when
    // `at` reaches the end of refs.
    std::vector<NodeRef> refs{folder};
    // A hint only (it counts what the bin holds below too): growing by doubling copies every entry again.
    const auto isDirectory = [&](NodeRef ref) {
        return tree.record(ref).flags.contains(NodeFlags::directory);
    };
    const size_t expected = size_t(isDirectory(folder) ? tree.record(folder).descendantCount : 0) + 1;
    refs.reserve(expected);
    contents->m_entries.reserve(expected);
    // Entry 0 has an empty name (offset 0, length 0) and is marked a folder; the loop fills in its
    // readAt and children when the node is a directory.
    contents->m_entries.push_back({tree.record(folder).inode, 0, 0, 0, 0, ItemKind::folder, kNeverRead});
    // Breadth first, so that each folder's entries lie together and can be sorted for look-up.
    for (uint32_t at = 0; at < refs.size(); ++at) {
        if (!isDirectory(refs[at])) continue;
        // Checked once per folder, before any of its children are added; a stop yields null, never
        // a partial record.
        if (stopped()) return nullptr;
        contents->m_entries[at].readAt = readAtNs(reading(refs[at]));
        const uint32_t first = uint32_t(refs.size());
        const Node& held = tree.record(refs[at]);
        for (uint32_t i = 0; i < held.childCount; ++i) {
            const NodeRef child = held.firstChild.advanced(i);
            const Node& node = tree.record(child);
            // Nodes flagged removed get neither an entry nor a place in refs, so they can never be
            // found or removed through this record.
            if (node.flags.contains(NodeFlags::removed)) continue;
            const std::string_view name = tree.nameBytes(child);
            contents->m_entries.push_back({node.inode, 0, 0, uint32_t(contents->m_names.size()),
                                           uint32_t(name.size()), kindOfRecord(node.flags), kNeverRead});
            contents->m_names.append(name);
            refs.push_back(child);
        }
        // Sorts only this folder's new range and moves entries and refs by the same permutation,
        // keeping them parallel; e.g. children "b" at 5 and "a" at 6 give order [6,5], so entry 5
        // becomes "a". This is safe because none of these entries has been visited or given
        // children yet.
        const uint32_t count = uint32_t(refs.size()) - first;
        std::vector<uint32_t> order(count);
        for (uint32_t i = 0; i < count; ++i)
            order[i] = first + i;
        std::sort(order.begin(), order.end(),
                  [&](uint32_t a, uint32_t b) { return contents->name(a) < contents->name(b); });
        std::vector<Entry> sortedEntries(count);
        std::vector<NodeRef> sortedRefs(count);
        for (uint32_t i = 0; i < count; ++i) {
            sortedEntries[i] = contents->m_entries[order[i]];
            sortedRefs[i] = refs[order[i]];
        }
        std::copy(sortedEntries.begin(), sortedEntries.end(), contents->m_entries.begin() + first);
        std::copy(sortedRefs.begin(), sortedRefs.end(), refs.begin() + first);
        // Children always land after every earlier entry, so a folder's firstChild is greater than
        // its own index.
        contents->m_entries[at].firstChild = first;
        contents->m_entries[at].childCount = count;
    }
    return contents;
}

std::shared_ptr<const RecordedContents> RecordedContents::fromTree(const FileTree& tree, NodeRef folder,
                                                                   const ReadingOf& readingOf) {
    return build(tree, folder, readingOf, [] { return false; });
}

std::shared_ptr<const RecordedContents> RecordedContents::fromTree(const FrozenTree& tree, NodeRef folder,
                                                                   const std::string& folderPath,
                                                                   const ReadingAt& readingAt,
                                                                   const std::function<bool()>& stopped) {
    return build(
        tree, folder,
        [&](NodeRef at) {
            // Folders are far fewer than files: each path is built up from its own chain.
            std::vector<std::string_view> names;
            // Collects names leaf first by following parent links up to, but not including,
            // `folder`; for `folder` itself the path is just folderPath.
            for (NodeRef up = at; up != folder; up = tree.record(up).parent)
                names.push_back(tree.nameBytes(up));
            std::string path = folderPath;
            for (auto it = names.rbegin(); it != names.rend(); ++it) {
                // Adds a slash only when the path does not already end in one: "/" with names a, b
                // gives "/a/b", and "/home" gives "/home/a/b".
                if (path.empty() || path.back() != '/') path += '/';
                path.append(*it);
            }
            return readingAt(path, tree.record(at).inode);
        },
        [&] { return stopped && stopped(); });
}

std::optional<std::chrono::system_clock::time_point> RecordedContents::readingOf(uint32_t folder) const {
    const int64_t at = m_entries[folder].readAt;
    if (at == kNeverRead) return std::nullopt;
    // Inverse of readAtNs; the count is cast to the clock's own duration, which truncates where
    // that duration is coarser than a nanosecond.
    return std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::nanoseconds(at)));
}

std::optional<uint32_t> RecordedContents::find(uint32_t folder, std::string_view name) const {
    const Entry& e = m_entries[folder];
    const auto begin = m_entries.begin() + e.firstChild;
    const auto end = begin + e.childCount;
    // Binary search over the folder's child range, which build left sorted by the same byte
    // comparison; a non-folder entry has childCount 0 and finds nothing.
    const auto it = std::lower_bound(begin, end, name, [&](const Entry& entry, std::string_view key) {
        return std::string_view(m_names).substr(entry.nameOffset, entry.nameLength) < key;
    });
    // lower_bound gives the first entry not before `name`, so only an exact byte match is
    // returned.
    if (it == end || std::string_view(m_names).substr(it->nameOffset, it->nameLength) != name)
        return std::nullopt;
    return uint32_t(it - m_entries.begin());
}

} // namespace hv

namespace hv {

std::shared_ptr<const RecordedContents> RecordedContents::fromTree(const FileTree& tree, NodeRef folder,
                                                                   const ContentsSeal& seal) {
    // Built with no readings, so every readAt starts as kNeverRead and is set only from the seal
    // below.
    const std::shared_ptr<const RecordedContents> built = fromTree(
        tree, folder, [](NodeRef) { return std::optional<std::chrono::system_clock::time_point>(); });
    auto contents = std::const_pointer_cast<RecordedContents>(built);
    std::vector<Entry>& entries = contents->m_entries;
    // A folder's entries come after it: its reading is set before those below it inherit it.
    size_t next = 0;
    for (uint32_t at = 0; at < entries.size(); ++at) {
        Entry& e = entries[at];
        if (e.kind != ItemKind::folder) continue;
        // seal.readings holds (index, reading) pairs in ascending index order; a folder not listed
        // keeps the reading its parent passed down, and entry 0 must be listed or the record is
        // refused.
        if (next < seal.readings.size() && seal.readings[next].first == at)
            e.readAt = seal.readings[next++].second;
        else if (at == 0)
            return nullptr;
        // A folder's children come after it in breadth-first order, so they receive the inherited
        // value before the loop reaches them.
        for (uint32_t c = e.firstChild; c < e.firstChild + e.childCount; ++c)
            if (entries[c].kind == ItemKind::folder) entries[c].readAt = e.readAt;
    }
    // Every reading kept must have found its folder, in order; then the digest tells the rest.
    if (next != seal.readings.size() || contents->digest() != seal.digest) return nullptr;
    return contents;
}

ContentsSeal RecordedContents::seal() const {
    ContentsSeal out;
    out.digest = digest();
    std::vector<int64_t> held(m_entries.size(), kNeverRead); // the reading of the folder holding each entry
    for (uint32_t at = 0; at < m_entries.size(); ++at) {
        const Entry& e = m_entries[at];
        if (e.kind != ItemKind::folder) continue;
        // Emits a reading only where it differs from what the holding folder passes down: a root
        // read at T with child folders 3 (read at T) and 4 (read at U) gives (0,T) and (4,U), and
        // the sealed fromTree restores 3's T by inheritance.
        if (at == 0 || e.readAt != held[at]) out.readings.emplace_back(at, e.readAt);
        for (uint32_t c = e.firstChild; c < e.firstChild + e.childCount; ++c)
            held[c] = e.readAt;
    }
    return out;
}

std::array<uint8_t, 32> RecordedContents::digest() const {
    // Picks the fastest implementation once; the digest is the same either way.
    static const bool ready = sodium_init() >= 0;
    (void)ready;
    crypto_generichash_state state;
    // Unkeyed BLAKE2b, libsodium's generic hash, with a 32-byte output.
    crypto_generichash_init(&state, nullptr, 0, 32);
    // Hashes each value's in-memory bytes, so the digest follows the host's byte order.
    const auto add = [&](const auto& value) {
        unsigned char bytes[sizeof value];
        std::memcpy(bytes, &value, sizeof value);
        crypto_generichash_update(&state, bytes, sizeof bytes);
    };
    // Device and entry count come first; nameOffset is left out because the lengths and order
    // determine it, and each name's length is hashed before its bytes so that neighbouring names
    // cannot run together.
    add(m_device);
    add(uint64_t(m_entries.size()));
    for (uint32_t at = 0; at < m_entries.size(); ++at) {
        const Entry& e = m_entries[at];
        add(e.inode);
        add(uint8_t(e.kind));
        add(e.firstChild);
        add(e.childCount);
        add(e.readAt);
        add(e.nameLength);
        const std::string_view n = name(at);
        crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(n.data()), n.size());
    }
    std::array<uint8_t, 32> out{};
    crypto_generichash_final(&state, out.data(), out.size());
    return out;
}

} // namespace hv
