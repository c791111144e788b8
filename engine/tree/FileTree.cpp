#include "tree/FileTree.h"

#include "base/Utf8.h"
#include "tree/EngineLimitError.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <unordered_set>

namespace hv {

namespace {

/// Runs `work` on up to `threads` threads, the caller's among them, and returns once every one has ended.
/// An exception thrown by `work` on any of them is passed on to the caller after that (the first one met):
/// none leaves a thread, and none ends the process. A thread that cannot be started leaves its share to the
/// others, so `work` must take its pieces from a shared counter.
template <typename Work>
void runOnThreads(unsigned threads, const Work& work) {
    std::mutex failureMutex;
    std::exception_ptr failure;
    const auto guarded = [&]() noexcept {
        try {
            work();
        } catch (...) {
            const std::lock_guard lock(failureMutex);
            if (!failure) failure = std::current_exception();
        }
    };
    {
        std::vector<std::jthread> helpers; // joined when the block ends, however it ends
        try {
            helpers.reserve(threads > 1 ? threads - 1 : 0);
            for (unsigned t = 1; t < threads; ++t)
                helpers.emplace_back(guarded);
        } catch (...) {
            // Fewer helpers: the caller's thread does the rest.
        }
        guarded();
    }
    if (failure) std::rethrow_exception(failure);
}

} // namespace

FileTree::FileTree(std::string rootPath, NodeRef root, std::vector<std::unique_ptr<Arena>> arenas)
    : m_rootPath(std::move(rootPath)), m_root(root), m_arenas(std::move(arenas)) {
    m_arenas.reserve(Arena::maxId + 1);
}

FileTree::~FileTree() = default;

std::string FileTree::rootPath() const {
    return Utf8::decodeLossy(m_rootPath);
}

bool FileTree::isValid(NodeRef ref) const {
    return !ref.isNone() && ref.arenaId() < m_arenas.size() &&
           ref.index() < m_arenas[ref.arenaId()]->nodeCount();
}

std::string_view FileTree::nameBytes(NodeRef ref) const {
    const Node& n = record(ref);
    return m_arenas[ref.arenaId()]->name(n.nameOffset, n.nameLength);
}

std::string FileTree::name(NodeRef ref) const {
    return Utf8::decodeLossy(nameBytes(ref));
}

std::string FileTree::pathBytes(NodeRef ref) const {
    if (ref == m_root) return m_rootPath;
    const std::vector<NodeRef> chain = ancestry(ref);
    std::string out = m_rootPath;
    for (size_t i = 1; i < chain.size(); ++i) {
        if (out.empty() || out.back() != '/') out.push_back('/');
        out.append(nameBytes(chain[i]));
    }
    return out;
}

std::string FileTree::path(NodeRef ref) const {
    return Utf8::decodeLossy(pathBytes(ref));
}

FileTree::Children FileTree::children(NodeRef ref) const {
    const Node& n = record(ref);
    if (n.childCount == 0) return {NodeRef::none(), 0};
    return {n.firstChild, n.childCount};
}

std::optional<NodeRef> FileTree::parent(NodeRef ref) const {
    const NodeRef p = record(ref).parent;
    if (p.isNone()) return std::nullopt;
    return p;
}

std::vector<NodeRef> FileTree::ancestry(NodeRef ref) const {
    std::vector<NodeRef> chain;
    for (NodeRef r = ref; !r.isNone(); r = record(r).parent)
        chain.push_back(r);
    std::reverse(chain.begin(), chain.end());
    return chain;
}

std::vector<NodeRef> FileTree::sortedChildren(NodeRef ref) const {
    const Children block = children(ref);
    std::vector<NodeRef> list(block.begin(), block.end());
    if (!childrenLargestFirst(ref))
        std::stable_sort(list.begin(), list.end(), [&](NodeRef a, NodeRef b) { return size(a) > size(b); });
    return list;
}

std::optional<NodeRef> FileTree::lookup(const std::vector<std::string>& components) const {
    NodeRef current = m_root;
    for (const std::string& component : components) {
        const std::optional<NodeRef> match = child(current, component);
        if (!match) return std::nullopt;
        current = *match;
    }
    return current;
}

std::optional<NodeRef> FileTree::child(NodeRef folder, std::string_view name) const {
    const Children block = children(folder);
    if (block.count < indexedChildCount) {
        for (NodeRef c : block)
            if (nameBytes(c) == name) return c;
        return std::nullopt;
    }
    std::lock_guard lock(m_nameIndexMutex);
    NameIndex& index = m_nameIndexes[folder];
    // A block changes by being replaced (another first record) or reordered where it stands (the same
    // names in other slots); a hit is therefore checked against the record it names.
    if (index.first == block.first && index.count == block.count) {
        const auto found = index.positions.find(name);
        if (found == index.positions.end()) return std::nullopt;
        if (nameBytes(block[found->second]) == name) return block[found->second];
    }
    m_indexedNames -= index.positions.size();
    if (m_indexedNames + block.count > indexedNamesLimit) {
        m_nameIndexes.clear();
        m_indexedNames = 0;
    }
    NameIndex& fresh = m_nameIndexes[folder];
    fresh.first = block.first;
    fresh.count = block.count;
    fresh.positions.clear();
    fresh.positions.reserve(block.count);
    for (uint32_t i = 0; i < block.count; ++i)
        fresh.positions.emplace(nameBytes(block[i]), i);
    m_indexedNames += fresh.positions.size();
    const auto found = fresh.positions.find(name);
    if (found == fresh.positions.end()) return std::nullopt;
    return block[found->second];
}

uint64_t FileTree::nodeCount() const {
    uint64_t total = 0;
    for (const auto& a : m_arenas)
        total += a->nodeCount();
    return total;
}

uint64_t FileTree::memoryFootprint() const {
    uint64_t total = 0;
    for (const auto& a : m_arenas)
        total += uint64_t(a->allocatedNodePages()) * Arena::nodePageBytes +
                 uint64_t(a->allocatedNamePages()) * Arena::pageBytes;
    return total;
}

void FileTree::addToAncestors(NodeRef ref, uint64_t sizeDelta, uint32_t countDelta) {
    for (NodeRef p = record(ref).parent; !p.isNone();) {
        Node& n = writable(p);
        n.size += sizeDelta;
        n.descendantCount += countDelta;
        if (n.flags.contains(NodeFlags::removed)) break;
        p = n.parent;
    }
}

uint64_t FileTree::remove(NodeRef ref) {
    Node& n = writable(ref);
    if (n.flags.contains(NodeFlags::removed)) return 0;
    n.flags.insert(NodeFlags::removed);
    const uint64_t s = n.size;
    // Unsigned wrap-around turns the additions into subtractions.
    addToAncestors(ref, uint64_t(0) - s, uint32_t(0) - (n.descendantCount + 1));
    return s;
}

void FileTree::restore(NodeRef ref) {
    Node& n = writable(ref);
    if (!n.flags.contains(NodeFlags::removed)) return;
    // A graft may have grown the node while it was in the Waste bin: check the sums before changing any.
    for (NodeRef p = n.parent; !p.isNone();) {
        const Node& a = record(p);
        if (a.size > UINT64_MAX - n.size || uint64_t(a.descendantCount) + n.descendantCount + 1 > UINT32_MAX)
            throw EngineLimitError("putting the item back would overflow its folders' totals");
        if (a.flags.contains(NodeFlags::removed)) break;
        p = a.parent;
    }
    n.flags.remove(NodeFlags::removed);
    addToAncestors(ref, n.size, n.descendantCount + 1);
}

void FileTree::leftDisk(NodeRef ref) {
    if (m_links.empty() || !flags(ref).contains(NodeFlags::removed)) return;
    // Its links stay recorded (they are still attached, as duplicates once settled, until a refresh drops
    // them); only which link counts is found again, and settling passes over the removed ones.
    const auto recount = [this](const Node& n) {
        if (n.inode == 0 || n.flags.contains(NodeFlags::directory) ||
            n.flags.contains(NodeFlags::hardLinkDuplicate))
            return;
        const auto found = m_links.find(n.inode);
        if (found == m_links.end() || found->second.links == 0) return;
        found->second.recount = true;
        m_linksToSettle.insert(n.inode);
    };
    forEachFileAtOrBelow(ref, recount);
    settleLinks();
}

void FileTree::sortKeys(std::vector<SortKey>& keys, unsigned threads) {
    const auto before = [](const SortKey& a, const SortKey& b) {
        return a.size != b.size ? a.size > b.size : a.nameAndIndex < b.nameAndIndex;
    };
    constexpr size_t minPart = 4096;
    const size_t parts = std::min<size_t>(threads, keys.size() / minPart);
    if (parts <= 1) return std::sort(keys.begin(), keys.end(), before);
    // The blocks near the root are sorted last, one after another, while the other threads are idle: sort
    // parts in parallel, then merge them (the keys are all distinct, so the order is the same).
    std::vector<size_t> bounds(parts + 1);
    for (size_t i = 0; i <= parts; ++i)
        bounds[i] = keys.size() * i / parts;
    const auto sortPart = [&](size_t i) {
        std::sort(keys.begin() + ptrdiff_t(bounds[i]), keys.begin() + ptrdiff_t(bounds[i + 1]), before);
    };
    std::atomic<size_t> nextPart{0};
    runOnThreads(unsigned(parts), [&] {
        for (size_t i; (i = nextPart.fetch_add(1, std::memory_order_relaxed)) < parts;)
            sortPart(i);
    });
    for (size_t width = 1; width < parts; width *= 2)
        for (size_t i = 0; i + width < parts; i += 2 * width)
            std::inplace_merge(keys.begin() + ptrdiff_t(bounds[i]),
                               keys.begin() + ptrdiff_t(bounds[i + width]),
                               keys.begin() + ptrdiff_t(bounds[std::min(i + 2 * width, parts)]), before);
}

void FileTree::resortBlock(NodeRef ref, BlockScratch& scratch, unsigned threads) {
    const Node& parentRecord = record(ref);
    const NodeRef first = parentRecord.firstChild;
    const uint32_t count = parentRecord.childCount;
    // Sorting small keys and moving each record once is much cheaper than a stable sort of the records; the
    // index as last key gives the stable order.
    scratch.records.resize(count);
    scratch.keys.resize(count);
    for (uint32_t i = 0; i < count; ++i) {
        const Node& n = record(first.advanced(i));
        scratch.records[i] = n;
        scratch.keys[i] = {n.size, uint64_t(n.nameOffset) << 32 | i};
    }
    constexpr uint32_t smallBlock = 24;
    if (count <= smallBlock) {
        // Most folders hold a few entries: an insertion sort beats the general sort's set-up there.
        for (uint32_t i = 1; i < count; ++i) {
            const SortKey key = scratch.keys[i];
            uint32_t j = i;
            for (; j > 0 && (scratch.keys[j - 1].size < key.size ||
                             (scratch.keys[j - 1].size == key.size &&
                              scratch.keys[j - 1].nameAndIndex > key.nameAndIndex));
                 --j)
                scratch.keys[j] = scratch.keys[j - 1];
            scratch.keys[j] = key;
        }
    } else {
        sortKeys(scratch.keys, threads);
    }
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t from = uint32_t(scratch.keys[i].nameAndIndex);
        if (from == i) continue;
        const NodeRef slot = first.advanced(i);
        const Node& moved = scratch.records[from];
        writable(slot) = moved;
        for (uint32_t k = 0; k < moved.childCount; ++k)
            writable(moved.firstChild.advanced(k)).parent = slot;
    }
}

void FileTree::finalize(unsigned threads) {
    if (threads <= 1) return finalizeSubtree(m_root);
    // Split the tree into disjoint subtrees that threads finalize in parallel: starting from the root,
    // the folder with the largest block is replaced by its sub-folders while blocks are big (large blocks go
    // with large subtrees) or there are too few pieces. The folders taken apart ("upper") are finalized
    // afterwards in reverse order, so each one after every folder inside it; sorting a block moves only
    // that block and its children's children's parent fields, all final by then.
    const auto hasBlock = [this](NodeRef ref) {
        const Node& n = record(ref);
        return n.childCount != 0 && n.flags.contains(NodeFlags::directory);
    };
    std::vector<NodeRef> upper;
    std::vector<std::pair<uint32_t, NodeRef>> heap; // (block size, folder), largest block on top
    if (hasBlock(m_root)) heap.emplace_back(record(m_root).childCount, m_root);
    const uint64_t bigBlock = std::max<uint64_t>(nodeCount() / (uint64_t(threads) * 32), 1024);
    const size_t fewPieces = size_t(threads) * 4;
    while (!heap.empty() && upper.size() < 65536) {
        if (heap.front().first <= bigBlock && heap.size() >= fewPieces) break;
        std::pop_heap(heap.begin(), heap.end());
        const NodeRef folder = heap.back().second;
        heap.pop_back();
        upper.push_back(folder);
        for (NodeRef c : children(folder)) {
            if (!hasBlock(c)) continue;
            heap.emplace_back(record(c).childCount, c);
            std::push_heap(heap.begin(), heap.end());
        }
    }
    std::vector<NodeRef> level;
    level.reserve(heap.size());
    for (const auto& entry : heap)
        level.push_back(entry.second);

    std::atomic<size_t> nextIndex{0};
    const auto work = [&] {
        for (size_t i; (i = nextIndex.fetch_add(1, std::memory_order_relaxed)) < level.size();)
            finalizeSubtree(level[i]);
    };
    runOnThreads(unsigned(std::min<size_t>(threads, std::max<size_t>(level.size(), 1))), work);

    BlockScratch scratch;
    for (auto it = upper.rbegin(); it != upper.rend(); ++it)
        finalizeFolder(*it, scratch, threads);
}

void FileTree::finalizeFolder(NodeRef ref, BlockScratch& scratch, unsigned threads) {
    const Children block = children(ref);
    uint64_t total = 0;
    uint32_t descendants = 0;
    uint64_t previous = UINT64_MAX;
    bool largestFirst = true;
    for (NodeRef c : block) {
        const Node& child = record(c);
        total += child.size;
        descendants += child.descendantCount + 1;
        largestFirst = largestFirst && child.size <= previous;
        previous = child.size;
    }
    Node& folder = writable(ref);
    folder.size = total;
    folder.descendantCount = descendants;
    if (!largestFirst) resortBlock(ref, scratch, threads);
}

void FileTree::finalizeSubtree(NodeRef subtreeRoot) {
    struct Entry {
        NodeRef ref;
        bool expanded;
    };
    std::vector<Entry> stack{{subtreeRoot, false}};
    BlockScratch scratch;
    while (!stack.empty()) {
        const Entry top = stack.back();
        stack.pop_back();
        const Node& n = record(top.ref);
        if (n.childCount == 0 || !n.flags.contains(NodeFlags::directory)) continue;
        if (!top.expanded) {
            stack.push_back({top.ref, true});
            for (NodeRef c : children(top.ref))
                if (record(c).flags.contains(NodeFlags::directory)) stack.push_back({c, false});
            continue;
        }
        finalizeFolder(top.ref, scratch);
    }
}

// ---- in-place patching
// --------------------------------------------------------------------------------------

Arena& FileTree::liveArena() {
    if (m_liveArena && m_liveArena->nodeCount() < liveArenaReuseLimit) return *m_liveArena;
    if (m_arenas.size() > Arena::maxId) throw EngineLimitError("a tree holds at most 63 arenas");
    m_arenas.push_back(std::make_unique<Arena>(uint32_t(m_arenas.size())));
    if (!m_firstLiveArena) m_firstLiveArena = m_arenas.size() - 1;
    m_liveArena = m_arenas.back().get();
    return *m_liveArena;
}

int64_t FileTree::liveNodeCount() const {
    if (!m_firstLiveArena) return 0;
    int64_t total = 0;
    for (size_t i = *m_firstLiveArena; i < m_arenas.size(); ++i)
        total += m_arenas[i]->nodeCount();
    return total;
}

int64_t FileTree::updateTotals(NodeRef ref, std::optional<uint64_t> size, std::optional<uint32_t> descendants,
                               bool resort) {
    if (resort) sortChildrenInPlace(ref);
    uint64_t newSize;
    uint32_t newCount;
    if (size && descendants) {
        newSize = *size;
        newCount = *descendants;
    } else {
        newSize = 0;
        newCount = 0;
        for (NodeRef c : children(ref)) {
            const Node& child = record(c);
            if (child.flags.contains(NodeFlags::removed)) continue;
            newSize += child.size;
            newCount += child.descendantCount + 1;
        }
    }
    Node& n = writable(ref);
    const uint64_t sizeDelta = newSize - n.size;
    const uint32_t countDelta = newCount - n.descendantCount;
    n.size = newSize;
    n.descendantCount = newCount;
    if (!n.flags.contains(NodeFlags::removed)) addToAncestors(ref, sizeDelta, countDelta);
    return static_cast<int64_t>(sizeDelta);
}

void FileTree::sortChildrenInPlace(NodeRef ref) {
    if (childrenLargestFirst(ref)) return;
    BlockScratch scratch;
    resortBlock(ref, scratch);
}

FileTree::LiveState FileTree::saveLiveState() const {
    return {m_arenas.size(), m_liveArena, m_firstLiveArena,
            m_liveArena ? m_liveArena->mark() : Arena::Mark{}};
}

void FileTree::restoreLiveState(const LiveState& state) {
    m_arenas.resize(state.arenaCount);
    m_liveArena = state.live;
    m_firstLiveArena = state.firstLive;
    if (m_liveArena) m_liveArena->rollback(state.mark);
}

bool FileTree::ancestorsCanTake(NodeRef ref, uint64_t newSize, uint32_t newDescendants) const {
    // Up to the root, with the totals each ancestor would hold once every node on the way is back from the
    // Waste bin: a removed node's ancestors do not count it yet, a counted one's hold its old totals.
    uint64_t size = newSize;
    uint32_t count = newDescendants;
    for (NodeRef n = ref; !record(n).parent.isNone(); n = record(n).parent) {
        const Node& node = record(n);
        const Node& p = record(node.parent);
        const bool counted = !node.flags.contains(NodeFlags::removed);
        const uint64_t others = counted ? p.size - node.size : p.size;
        const uint32_t otherCount = counted ? p.descendantCount - node.descendantCount : p.descendantCount;
        if (__builtin_add_overflow(others, size, &size) ||
            __builtin_add_overflow(otherCount, count, &count) ||
            (!counted && __builtin_add_overflow(count, 1u, &count)))
            return false;
    }
    return true;
}

void FileTree::graft(const FileTree& source, NodeRef target) {
    keepingLinksAtomically([&] { graftSubtree(source, target); });
    settleLinks();
}

void FileTree::graftSubtree(const FileTree& source, NodeRef target) {
    const Node& sourceRoot = source.record(source.root());
    if (!ancestorsCanTake(target, sourceRoot.size, sourceRoot.descendantCount))
        throw EngineLimitError("the grafted totals would overflow the target's folders");
    // Links of objects this tree already counts elsewhere arrive as duplicates: their bytes leave the
    // copied folders' totals.
    const bool sameDevice = m_device != 0 && source.device() == m_device;
    const bool followLinks = sameDevice && (!source.m_links.empty() || !m_links.empty());
    std::vector<std::pair<NodeRef, uint64_t>> demoted;
    appendingAtomically([&] {
        Arena& arena = liveArena();
        std::deque<std::pair<NodeRef, NodeRef>> queue{{source.root(), target}};
        NodeRef targetFirst = NodeRef::none();
        while (!queue.empty()) {
            const auto [s, d] = queue.front();
            queue.pop_front();
            NodeRef first = NodeRef::none();
            for (NodeRef c : source.children(s)) {
                const Node& from = source.record(c);
                Node copy;
                copy.size = from.size;
                copy.descendantCount = from.descendantCount;
                copy.flags = from.flags;
                copy.parent = d;
                copy.nameOffset = arena.internName(source.nameBytes(c));
                copy.nameLength = from.nameLength;
                if (source.device() == m_device) copy.inode = from.inode;
                uint64_t demote = 0;
                if (followLinks && copy.inode != 0 && !from.flags.contains(NodeFlags::directory))
                    demote = countGraftedLink(source, from, copy);
                const NodeRef made = arena.appendNode(copy);
                if (demote != 0) demoted.emplace_back(made, demote);
                if (first.isNone()) first = made;
                if (from.childCount > 0) queue.emplace_back(c, made);
            }
            const uint32_t count = source.record(s).childCount;
            if (d == target) {
                targetFirst = first; // written last, so a refusal leaves the target untouched
            } else {
                writable(d).firstChild = first;
                writable(d).childCount = count;
            }
        }
        Node& t = writable(target);
        t.firstChild = targetFirst;
        t.childCount = sourceRoot.childCount;
        t.flags.remove(NodeFlags::restricted | NodeFlags::partial);
        uint64_t demotedBytes = 0;
        for (const auto& [made, bytes] : demoted) {
            for (NodeRef p = record(made).parent; p != target; p = record(p).parent)
                writable(p).size -= bytes;
            demotedBytes += bytes;
        }
        updateTotals(target, sourceRoot.size - demotedBytes, sourceRoot.descendantCount, true);
    });
}

bool FileTree::isAttached(NodeRef ref) const {
    for (NodeRef node = ref;;) {
        const NodeRef p = record(node).parent;
        if (p.isNone()) return node == m_root;
        const Node& parentRecord = record(p);
        if (parentRecord.firstChild.isNone() ||
            node.raw - parentRecord.firstChild.raw >= parentRecord.childCount)
            return false;
        node = p;
    }
}

NodeRef FileTree::nearestAttached(NodeRef ref) const {
    NodeRef node = ref;
    while (!isAttached(node)) {
        const NodeRef p = record(node).parent;
        if (p.isNone()) return m_root;
        node = p;
    }
    return node;
}

std::vector<NodeRef> FileTree::restrictedNodes() const {
    std::vector<NodeRef> found;
    std::vector<NodeRef> stack{m_root};
    while (!stack.empty()) {
        const NodeRef ref = stack.back();
        stack.pop_back();
        const Node& n = record(ref);
        if (n.flags.contains(NodeFlags::removed)) continue;
        if (n.flags.contains(NodeFlags::restricted)) found.push_back(ref);
        for (NodeRef c : children(ref))
            if (record(c).flags.contains(NodeFlags::directory)) stack.push_back(c);
    }
    return found;
}

// ---- live refresh of one folder ------------------------------------------------------------------------

/// One future child of the folder being rewritten.
struct FileTree::Pending {
    Node record;
    NodeRef previous;      // the old child it keeps, or none
    std::string_view name; // bytes owned by the listing or by the old child's arena
    const FileTree* subtree = nullptr;
    uint64_t sortSize = 0;
    bool listedFile = false; // a file of the listing (not an old child kept untouched)
    uint64_t bytes = 0;      // the entry's size
    uint32_t linkCount = 0;
};

namespace {

NodeFlags listedFlags(const DirectoryEntry& entry) {
    NodeFlags flags;
    if (entry.isDirectory) flags.insert(NodeFlags::directory);
    if (entry.isMountPoint) flags.insert(NodeFlags::mountPoint);
    if (entry.isSymlink) flags.insert(NodeFlags::symlink);
    if (!entry.isDirectory && entry.linkCount >= 2) flags.insert(NodeFlags::linked);
    return flags;
}

/// The listing with each name only where it first comes; nothing when no name comes twice. A folder holds a
/// name once: twin siblings would make a tree whose saved scan cannot be opened again.
std::optional<DirectoryListing> withoutRepeatedNames(const DirectoryListing& listing) {
    const std::vector<DirectoryEntry>& entries = listing.entries;
    if (entries.size() < 2) return std::nullopt;
    constexpr uint32_t empty = UINT32_MAX;
    const size_t mask = std::bit_ceil(entries.size() * 2) - 1;
    std::vector<uint32_t> byName(mask + 1, empty);
    std::vector<bool> repeated;
    for (uint32_t i = 0; i < entries.size(); ++i) {
        size_t at = std::hash<std::string_view>{}(entries[i].name) & mask;
        while (byName[at] != empty && entries[byName[at]].name != entries[i].name)
            at = (at + 1) & mask;
        if (byName[at] == empty) {
            byName[at] = i;
            continue;
        }
        if (repeated.empty()) repeated.resize(entries.size());
        repeated[i] = true;
    }
    if (repeated.empty()) return std::nullopt;
    DirectoryListing distinct;
    distinct.complete = listing.complete;
    for (uint32_t i = 0; i < entries.size(); ++i)
        if (!repeated[i]) distinct.entries.push_back(entries[i]);
    return distinct;
}

} // namespace

void FileTree::checkListedTotals(const DirectoryListing& listing, NodeRef folder,
                                 const SubtreeMap& newSubtrees) const {
    // No more than the folder can come to: every listed file counted, every folder child it may keep and
    // every subtree it may take.
    uint64_t most = 0;
    bool fits = true;
    const auto add = [&](uint64_t bytes) { fits = fits && !__builtin_add_overflow(most, bytes, &most); };
    for (const DirectoryEntry& entry : listing.entries) {
        if (!entry.isDirectory) {
            add(entry.size);
        } else if (const auto found = newSubtrees.find(entry.name);
                   found != newSubtrees.end() && found->second) {
            add(found->second->size(found->second->root()));
        }
    }
    for (const NodeRef c : children(folder)) {
        const Node& child = record(c);
        if (!child.flags.contains(NodeFlags::removed) &&
            (child.flags.contains(NodeFlags::directory) || !listing.complete))
            add(child.size);
    }
    if (!fits || !ancestorsCanTake(folder, most, record(folder).descendantCount))
        throw EngineLimitError("the listed sizes would pass the most a folder's total can hold");
}

RefreshResult FileTree::applyListing(const DirectoryListing& listing, NodeRef folder,
                                     const SubtreeMap& newSubtrees, bool replaceDirectories) {
    if (const std::optional<DirectoryListing> distinct = withoutRepeatedNames(listing))
        return applyListing(*distinct, folder, newSubtrees, replaceDirectories);
    checkListedTotals(listing, folder, newSubtrees);
    RefreshResult refreshed = keepingLinksAtomically([&] {
        return appendingAtomically(
            [&] { return applyListingOnce(listing, folder, newSubtrees, replaceDirectories); });
    });
    settleLinks();
    return refreshed;
}

RefreshResult FileTree::applyListingOnce(const DirectoryListing& listing, NodeRef folder,
                                         const SubtreeMap& newSubtrees, bool replaceDirectories) {
    const Children old = children(folder);
    std::vector<bool> kept;
    std::vector<Pending> pending = matchListing(listing, folder, newSubtrees, replaceDirectories, kept);
    const bool anyLinks = std::any_of(pending.begin(), pending.end(),
                                      [](const Pending& p) { return p.listedFile && p.linkCount > 1; });
    if (anyLinks || !m_links.empty()) {
        // The links leaving with the old children go first: a link that arrives now, in this listing or
        // in a new subtree, then counts in their place.
        for (uint32_t i = 0; i < old.count; ++i)
            if (!kept[i]) forgetLinksBelow(old[i]);
        for (Pending& p : pending)
            if (p.listedFile) countListedLink(p);
        std::stable_sort(pending.begin(), pending.end(), [](const Pending& a, const Pending& b) {
            return a.sortSize != b.sortSize ? a.sortSize > b.sortSize : a.name < b.name;
        });
    }

    RefreshResult result;
    uint64_t graftedBytes = 0;
    const bool allKept =
        std::all_of(pending.begin(), pending.end(), [](const Pending& p) { return !p.previous.isNone(); });
    if (old.count > 0 && pending.size() == old.count && allKept) {
        reorderBlockInPlace(folder, pending, result);
    } else {
        const NodeRef first = appendBlock(pending, graftedBytes);
        linkNewBlock(folder, first, pending, kept, result);
    }

    Node& f = writable(folder);
    f.flags.remove(NodeFlags::restricted | NodeFlags::partial);
    if (!listing.complete) f.flags.insert(NodeFlags::partial);
    // Grafted subtrees count in the recomputed totals; the delta reports the listing alone.
    result.sizeDelta = updateTotals(folder, std::nullopt, std::nullopt, false) - int64_t(graftedBytes);
    return result;
}

std::vector<FileTree::Pending> FileTree::matchListing(const DirectoryListing& listing, NodeRef folder,
                                                      const SubtreeMap& newSubtrees, bool replaceDirectories,
                                                      std::vector<bool>& kept) const {
    const Children old = children(folder);
    // Positions in the old block by name, open addressing (a wide folder's refresh would otherwise allocate
    // a node for every child). Later duplicates win, so each name maps to exactly one old child.
    constexpr uint32_t empty = UINT32_MAX;
    const size_t mask = std::bit_ceil(std::max<size_t>(size_t(old.count) * 2, 8)) - 1;
    std::vector<uint32_t> oldByName(mask + 1, empty);
    const auto slotOf = [&](std::string_view name) -> uint32_t& {
        size_t at = std::hash<std::string_view>{}(name)&mask;
        while (oldByName[at] != empty && nameBytes(old[oldByName[at]]) != name)
            at = (at + 1) & mask;
        return oldByName[at];
    };
    for (uint32_t i = 0; i < old.count; ++i)
        slotOf(nameBytes(old[i])) = i;
    kept.assign(old.count, false);

    std::vector<Pending> pending;
    pending.reserve(listing.entries.size());
    for (const DirectoryEntry& entry : listing.entries) {
        Pending p;
        p.name = entry.name;
        p.record.parent = folder;
        p.record.flags = listedFlags(entry);
        if (entry.isDirectory) {
            const auto found = newSubtrees.find(entry.name);
            if (found != newSubtrees.end()) p.subtree = found->second;
        }
        const uint32_t position = slotOf(entry.name);
        const std::optional<NodeRef> match =
            position == empty ? std::nullopt : std::optional(old.first.advanced(position));
        const uint64_t inode = inodeOf(entry);
        // A name that now stands for another object is a new child, whatever it holds: the old node, with
        // its subtree and its Waste-bin mark, belongs to an object that is no longer here. So does a folder
        // mounted over or uncovered since.
        const bool matches = match && isDirectory(*match) == entry.isDirectory && !kept[position] &&
                             record(*match).flags.contains(NodeFlags::mountPoint) == entry.isMountPoint &&
                             (inode == 0 || record(*match).inode == 0 || record(*match).inode == inode);
        p.record.inode = inode;
        p.listedFile = !entry.isDirectory;
        p.bytes = entry.size;
        p.linkCount = entry.linkCount;
        if (matches && !(replaceDirectories && p.subtree)) {
            const NodeRef previous = *match;
            kept[position] = true;
            p.previous = previous;
            p.subtree = nullptr; // an existing folder stays unless replacing was asked for
            const Node& was = record(previous);
            if (entry.isDirectory) {
                p.record.size = was.size;
                p.record.firstChild = was.firstChild;
                p.record.childCount = was.childCount;
                p.record.descendantCount = was.descendantCount;
                p.record.flags = was.flags;
                // Its subtree is what was recorded for the folder it had: a listing of the parent does not
                // vouch for it.
                p.record.inode = was.inode;
            } else {
                const bool duplicate = was.flags.contains(NodeFlags::hardLinkDuplicate);
                p.record.size = duplicate ? 0 : entry.size;
                p.record.flags.insert(was.flags & (NodeFlags::removed | NodeFlags::hardLinkDuplicate));
            }
            p.sortSize = p.record.size;
        } else {
            p.record.size = entry.size;
            p.sortSize = p.subtree ? p.subtree->size(p.subtree->root()) : entry.size;
        }
        pending.push_back(p);
    }

    if (!listing.complete) {
        // What the listing did not reach may still exist: keep it untouched.
        std::unordered_set<std::string_view> listed;
        listed.reserve(listing.entries.size());
        for (const DirectoryEntry& entry : listing.entries)
            listed.insert(entry.name);
        for (uint32_t i = 0; i < old.count; ++i) {
            const NodeRef c = old[i];
            if (kept[i] || listed.contains(nameBytes(c))) continue;
            kept[i] = true;
            Pending p;
            p.record = record(c);
            p.previous = c;
            p.name = nameBytes(c);
            p.sortSize = p.record.size;
            pending.push_back(p);
        }
    }

    // A wide folder's refresh sorts thousands of names: sorting small keys that carry each name's first eight
    // bytes in comparable form, and moving each record once, costs a fraction of sorting the records by
    // their names. The index keeps equal keys in listing order.
    struct Key {
        uint64_t size;
        uint64_t head; ///< the name's first bytes, big-endian, zero-padded: orders as the bytes do
        std::string_view name;
        uint32_t index;
    };
    const auto headOf = [](std::string_view name) {
        uint64_t head = 0;
        for (size_t i = 0; i < 8; ++i)
            head = head << 8 | (i < name.size() ? uint8_t(name[i]) : 0);
        return head;
    };
    std::vector<Key> keys;
    keys.reserve(pending.size());
    for (uint32_t i = 0; i < pending.size(); ++i)
        keys.push_back({pending[i].sortSize, headOf(pending[i].name), pending[i].name, i});
    std::sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) {
        if (a.size != b.size) return a.size > b.size;
        if (a.head != b.head) return a.head < b.head;
        if (a.name != b.name) return a.name < b.name;
        return a.index < b.index;
    });
    std::vector<Pending> sorted;
    sorted.reserve(pending.size());
    for (const Key& key : keys)
        sorted.push_back(pending[key.index]);
    return sorted;
}

void FileTree::reorderBlockInPlace(NodeRef folder, const std::vector<Pending>& pending,
                                   RefreshResult& result) {
    const Children old = children(folder);
    // Each node keeps the name storage it already has: the block stays in its arena.
    std::vector<Node> records;
    records.reserve(pending.size());
    for (const Pending& p : pending) {
        Node r = p.record;
        r.nameOffset = record(p.previous).nameOffset;
        r.nameLength = record(p.previous).nameLength;
        records.push_back(r);
    }
    for (uint32_t i = 0; i < old.count; ++i) {
        const NodeRef slot = old[i];
        if (pending[i].previous != slot) result.remap.emplace(pending[i].previous, slot);
    }
    // Nothing below can fail: write the block and repoint grandchildren.
    for (uint32_t i = 0; i < old.count; ++i) {
        const NodeRef slot = old[i];
        writable(slot) = records[i];
        if (pending[i].previous == slot) continue;
        for (uint32_t k = 0; k < records[i].childCount; ++k)
            writable(records[i].firstChild.advanced(k)).parent = slot;
    }
}

NodeRef FileTree::appendBlock(const std::vector<Pending>& pending, uint64_t& graftedBytes) {
    Arena& arena = liveArena();
    NodeRef first;
    for (const Pending& p : pending) {
        Node appended = p.record;
        appended.nameOffset = arena.internName(p.name);
        appended.nameLength = uint16_t(p.name.size());
        // Grafted below while detached, so the graft's totals stop at the new node.
        if (p.subtree) appended.parent = NodeRef::none();
        const NodeRef made = arena.appendNode(appended);
        if (first.isNone()) first = made;
    }
    for (uint32_t i = 0; i < pending.size(); ++i) {
        const Pending& p = pending[i];
        if (p.previous.isNone() && p.subtree) {
            graftSubtree(*p.subtree, first.advanced(i));
            graftedBytes += record(first.advanced(i)).size - p.record.size;
        }
    }
    return first;
}

void FileTree::linkNewBlock(NodeRef folder, NodeRef first, const std::vector<Pending>& pending,
                            const std::vector<bool>& kept, RefreshResult& result) {
    const Children old = children(folder);
    result.remap.reserve(result.remap.size() + pending.size());
    for (uint32_t i = 0; i < pending.size(); ++i) {
        const Pending& p = pending[i];
        const NodeRef made = first.advanced(i);
        if (!p.previous.isNone()) {
            result.remap.emplace(p.previous, made);
        } else if (!p.subtree && p.record.flags.contains(NodeFlags::directory) &&
                   !p.record.flags.contains(NodeFlags::mountPoint)) {
            result.newDirectories.push_back({std::string(p.name), made});
        }
    }
    uint64_t abandoned = old.count;
    for (uint32_t i = 0; i < old.count; ++i) {
        if (kept[i]) continue;
        result.dropped.push_back(old[i]);
        abandoned += record(old[i]).descendantCount;
    }
    for (uint32_t i = 0; i < pending.size(); ++i) {
        const NodeRef made = first.advanced(i);
        Node& n = writable(made);
        if (pending[i].subtree && pending[i].previous.isNone()) n.parent = folder;
        if (!pending[i].previous.isNone())
            for (uint32_t k = 0; k < n.childCount; ++k)
                writable(n.firstChild.advanced(k)).parent = made;
    }
    Node& f = writable(folder);
    f.firstChild = pending.empty() ? NodeRef::none() : first;
    f.childCount = uint32_t(pending.size());
    m_garbageNodeCount += abandoned;
}

// ---- objects with several links -------------------------------------------------------------------------

FileTree::LinkEntry& FileTree::touchLink(uint64_t inode) {
    // Undo is kept once per object, however many of its links the operation meets.
    auto found = m_links.find(inode);
    if (found != m_links.end() && found->second.touched) {
        // Its links all went earlier in this operation: it comes back as a new entry.
        if (found->second.links == 0)
            found->second = LinkEntry{.touched = true, .recount = found->second.recount};
        return found->second;
    }
    if (m_linkUndo) m_linkUndo->push_back({inode, found == m_links.end() ? LinkEntry{} : found->second});
    if (found == m_links.end()) found = m_links.try_emplace(inode).first;
    found->second.touched = m_linkUndo != nullptr;
    return found->second;
}

void FileTree::forgetLinksBelow(NodeRef ref) {
    if (m_links.empty()) return;
    // Only folders are stacked: a wide folder of links costs no memory per file. An object whose links all
    // go keeps an entry of 0 links until the operation ends (see keepingLinksAtomically).
    const auto forget = [this](const Node& n) {
        if (n.inode == 0 || n.flags.contains(NodeFlags::directory) || !findLink(n.inode)) return;
        LinkEntry& e = touchLink(n.inode);
        --e.links;
        if (n.flags.contains(NodeFlags::hardLinkDuplicate)) return;
        e.counted = false;
        e.recount = true;
        m_linksToSettle.insert(n.inode);
    };
    forEachFileAtOrBelow(ref, forget);
}

void FileTree::countListedLink(Pending& p) {
    const uint64_t inode = p.record.inode;
    if (inode == 0) return;
    const bool known = findLink(inode) != nullptr;
    if (p.linkCount < 2 && !known) return;
    const bool kept = !p.previous.isNone();
    const bool wasDuplicate = kept && p.record.flags.contains(NodeFlags::hardLinkDuplicate);
    // A duplicate of an object the record does not hold (from an older archive) stays one: what counts it
    // is somewhere the record cannot tell.
    if (wasDuplicate && !known) return;
    LinkEntry& e = touchLink(inode);
    if (!kept || !known) ++e.links;
    e.linkCount = std::max(e.linkCount, p.linkCount);
    p.record.flags.insert(NodeFlags::linked);
    // Its other links in the tree, if any, were listed while it had one link: each counts unrecorded.
    if (!known) {
        e.unswept = true;
        m_linksToSettle.insert(inode);
    }
    // A kept link that counted goes on counting; a new one or a duplicate counts only when nothing else does.
    const bool duplicate = (!kept || wasDuplicate) && e.counted;
    if (duplicate) {
        p.record.size = 0;
        p.record.flags.insert(NodeFlags::hardLinkDuplicate);
        if (e.bytes != p.bytes) {
            e.bytes = p.bytes;
            e.stale = true;
            m_linksToSettle.insert(inode);
        }
    } else {
        p.record.size = p.bytes;
        p.record.flags.remove(NodeFlags::hardLinkDuplicate);
        e.counted = true;
        e.bytes = p.bytes;
        e.stale = false;
    }
    p.sortSize = p.record.size;
}

uint64_t FileTree::countGraftedLink(const FileTree& source, const Node& from, Node& copy) {
    const auto inSource = source.m_links.find(from.inode);
    const bool known = findLink(from.inode) != nullptr;
    if (inSource == source.m_links.end() && !known) return 0;
    LinkEntry& e = touchLink(from.inode);
    ++e.links;
    copy.flags.insert(NodeFlags::linked);
    if (inSource != source.m_links.end()) e.linkCount = std::max(e.linkCount, inSource->second.linkCount);
    // Links of it this tree met while it had one count unrecorded (a copy made of hard links, say).
    if (!known) {
        e.unswept = true;
        m_linksToSettle.insert(from.inode);
    }
    // A link counted elsewhere in this tree lags when the source saw the object with other bytes.
    const auto seen = [&](uint64_t bytes) {
        if (e.bytes == bytes) return;
        e.bytes = bytes;
        e.stale = true;
        m_linksToSettle.insert(from.inode);
    };
    if (from.flags.contains(NodeFlags::hardLinkDuplicate)) {
        // Counted by another copy of the source; its bytes are the source's.
        if (inSource != source.m_links.end()) {
            if (!e.counted)
                e.bytes = inSource->second.bytes;
            else
                seen(inSource->second.bytes);
        }
        return 0;
    }
    if (!e.counted) {
        e.counted = true;
        e.bytes = from.size;
        e.stale = false;
        return 0;
    }
    seen(from.size);
    copy.size = 0;
    copy.flags.insert(NodeFlags::hardLinkDuplicate);
    return from.size;
}

void FileTree::settleLinks(bool resort) {
    std::vector<uint64_t> wanted;
    for (const uint64_t inode : m_linksToSettle) {
        const auto it = m_links.find(inode);
        if (it == m_links.end()) continue;
        LinkEntry& e = it->second;
        // Every link recorded: nothing unrecorded can count.
        if (e.unswept && e.links >= e.linkCount) e.unswept = false;
        if (!e.counted || e.stale || e.unswept || e.countedTwice || e.recount) wanted.push_back(inode);
    }
    m_linksToSettle.clear();
    if (wanted.empty()) return;
    std::sort(wanted.begin(), wanted.end());
    // The record names objects, not nodes: their links are found by a sweep of the records, which is rare
    // (the link that counted went while others stayed, the bytes changed through another link, or an object
    // gained links after some of them were seen). A bit filter answers most records without a search.
    const int bits = std::clamp(int(std::bit_width(wanted.size() * 16)), 6, 30);
    const auto slot = [bits](uint64_t inode) { return (inode * 0x9E3779B97F4A7C15ull) >> (64 - bits); };
    std::vector<uint64_t> filter((size_t(1) << bits) / 64);
    for (const uint64_t inode : wanted)
        filter[slot(inode) / 64] |= uint64_t(1) << (slot(inode) % 64);
    std::unordered_map<uint64_t, std::vector<NodeRef>> found;
    for (const auto& owned : m_arenas) {
        // Read through the const lookup: the writable one copies every page a save's snapshot holds.
        const Arena& arena = *owned;
        for (uint32_t i = 0; i < arena.nodeCount(); ++i) {
            const Node& n = arena.node(i);
            if (n.inode == 0 || n.flags.contains(NodeFlags::directory)) continue;
            if (const uint64_t at = slot(n.inode); !((filter[at / 64] >> (at % 64)) & 1) ||
                                                   !std::binary_search(wanted.begin(), wanted.end(), n.inode))
                continue;
            if (const NodeRef ref(arena.id(), i); isAttached(ref)) found[n.inode].push_back(ref);
        }
    }
    std::vector<NodeRef> resized;
    for (const uint64_t inode : wanted) {
        LinkEntry& e = m_links[inode];
        const std::vector<NodeRef>& links = found[inode];
        if (links.empty()) {
            m_links.erase(inode);
            continue;
        }
        // The link that counts already keeps counting; else the first one outside the Waste bin (a folder in
        // it holds its files there too).
        const auto counting = [&](NodeFlags f) { return !f.contains(NodeFlags::hardLinkDuplicate); };
        const auto outside = [&](NodeRef r) {
            for (NodeRef at = r; !at.isNone(); at = record(at).parent)
                if (flags(at).contains(NodeFlags::removed)) return false;
            return true;
        };
        auto chosen = std::find_if(links.begin(), links.end(),
                                   [&](NodeRef r) { return counting(flags(r)) && outside(r); });
        if (chosen == links.end()) chosen = std::find_if(links.begin(), links.end(), outside);
        if (chosen == links.end()) chosen = links.begin();
        const bool shared = links.size() >= 2;
        for (const NodeRef r : links) {
            const uint64_t size = r == *chosen ? e.bytes : 0;
            if (flags(r).contains(NodeFlags::hardLinkDuplicate) == (r != *chosen) && record(r).size == size &&
                (!shared || flags(r).contains(NodeFlags::linked)))
                continue;
            Node& n = writable(r);
            if (shared) n.flags.insert(NodeFlags::linked);
            if (r == *chosen)
                n.flags.remove(NodeFlags::hardLinkDuplicate);
            else
                n.flags.insert(NodeFlags::hardLinkDuplicate);
            if (n.size == size) continue;
            const uint64_t delta = size - n.size;
            n.size = size;
            if (!n.flags.contains(NodeFlags::removed)) addToAncestors(r, delta, 0);
            if (resort) resized.push_back(r);
        }
        e.links = uint32_t(links.size());
        e.counted = true;
        e.stale = false;
        e.unswept = false;
        e.countedTwice = false;
        e.recount = false;
    }
    if (!resized.empty()) resortAbove(resized);
}

void FileTree::resortAbove(const std::vector<NodeRef>& resized) {
    // Sorting a block moves its records: deepest first, each folder's block is sorted before its parent's
    // sort moves the folder itself.
    std::vector<std::pair<size_t, NodeRef>> folders;
    std::unordered_set<NodeRef> seen;
    std::vector<NodeRef> chain;
    for (const NodeRef r : resized) {
        chain.clear();
        for (NodeRef p = record(r).parent; !p.isNone(); p = record(p).parent)
            chain.push_back(p);
        for (size_t i = 0; i < chain.size(); ++i)
            if (seen.insert(chain[i]).second) folders.emplace_back(chain.size() - i, chain[i]);
    }
    std::sort(folders.begin(), folders.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    BlockScratch scratch;
    for (const auto& [depth, folder] : folders)
        if (!childrenLargestFirst(folder)) resortBlock(folder, scratch);
}

uint64_t FileTree::chooseCounted(std::span<const SharedFile> links, std::vector<SharedChange>& changes,
                                 std::optional<uint64_t> fresh) {
    const auto counts = [](const SharedFile& f) { return !f.flags.contains(NodeFlags::hardLinkDuplicate); };
    const auto outside = [](const SharedFile& f) { return !f.flags.contains(NodeFlags::removed); };
    auto chosen = std::find_if(links.begin(), links.end(),
                               [&](const SharedFile& f) { return counts(f) && outside(f); });
    if (chosen == links.end()) chosen = std::find_if(links.begin(), links.end(), outside);
    if (chosen == links.end()) chosen = links.begin();
    uint64_t bytes = 0;
    if (fresh) {
        bytes = *fresh;
    } else if (counts(*chosen)) {
        bytes = chosen->size;
    } else {
        for (const SharedFile& f : links)
            if (counts(f)) bytes = std::max(bytes, f.size);
    }
    const bool shared = links.size() >= 2;
    for (auto f = links.begin(); f != links.end(); ++f) {
        const bool duplicate = f != chosen;
        const uint64_t wanted = duplicate ? 0 : bytes;
        if (counts(*f) != duplicate && f->size == wanted && (!shared || f->flags.contains(NodeFlags::linked)))
            continue;
        changes.push_back({f->ref, duplicate, shared, wanted});
    }
    return bytes;
}

void FileTree::applySharedChanges(const std::vector<SharedChange>& changes, bool carry) {
    for (const SharedChange& c : changes) {
        Node& n = writable(c.ref);
        if (c.linked) n.flags.insert(NodeFlags::linked);
        if (c.duplicate)
            n.flags.insert(NodeFlags::hardLinkDuplicate);
        else
            n.flags.remove(NodeFlags::hardLinkDuplicate);
        const uint64_t delta = c.size - n.size;
        n.size = c.size;
        if (carry && delta != 0 && !n.flags.contains(NodeFlags::removed)) addToAncestors(c.ref, delta, 0);
    }
}

FileTree::LinkedFiles FileTree::filesNamedBy(std::vector<uint64_t> candidates) const {
    std::sort(candidates.begin(), candidates.end());
    candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
    LinkedFiles files;
    if (candidates.empty()) return files;
    // One pass over the records. Only files are looked at, through a filter of the candidates small enough to
    // stay in the first-level cache, so the pass costs what reading the records costs.
    const int bits = std::clamp(int(std::bit_width(candidates.size() * 16)), 6, 32);
    const auto slot = [bits](uint64_t inode) { return (inode * 0x9E3779B97F4A7C15ull) >> (64 - bits); };
    std::vector<uint64_t> filter((size_t(1) << bits) / 64);
    for (const uint64_t inode : candidates)
        filter[slot(inode) / 64] |= uint64_t(1) << (slot(inode) % 64);
    for (const auto& owned : m_arenas) {
        const Arena& arena = *owned;
        for (uint32_t i = 0; i < arena.nodeCount(); ++i) {
            const Node& n = arena.node(i);
            if (n.inode == 0 || n.flags.contains(NodeFlags::directory)) continue;
            if (const uint64_t at = slot(n.inode); !((filter[at / 64] >> (at % 64)) & 1)) continue;
            if (std::binary_search(candidates.begin(), candidates.end(), n.inode))
                files.push_back({n.inode, n.size, NodeRef(arena.id(), i), n.flags});
        }
    }
    return files;
}

namespace {

/// Grouped by object, each object's links in record order.
constexpr auto byObject = [](const auto& a, const auto& b) {
    return a.inode != b.inode ? a.inode < b.inode : a.ref < b.ref;
};

} // namespace

FileTree::LinkedFiles FileTree::withUnmarkedLinks(LinkedFiles files) const {
    std::sort(files.begin(), files.end(), byObject);
    std::vector<uint64_t> uncounted;
    for (size_t begin = 0, end; begin < files.size(); begin = end) {
        bool counts = false;
        for (end = begin; end < files.size() && files[end].inode == files[begin].inode; ++end)
            counts = counts || !files[end].flags.contains(NodeFlags::hardLinkDuplicate);
        if (!counts) uncounted.push_back(files[begin].inode);
    }
    if (uncounted.empty()) return files;
    // The pass finds the gathered files of those objects again.
    std::erase_if(files, [&](const SharedFile& f) {
        return std::binary_search(uncounted.begin(), uncounted.end(), f.inode);
    });
    const LinkedFiles found = filesNamedBy(std::move(uncounted));
    files.insert(files.end(), found.begin(), found.end());
    return files;
}

void FileTree::recordArchivedLinks(LinkedFiles files) {
    m_links.clear();
    // withUnmarkedLinks gives them sorted but when it found more.
    if (!std::is_sorted(files.begin(), files.end(), byObject))
        std::sort(files.begin(), files.end(), byObject);
    size_t objects = 0;
    for (size_t i = 1; i < files.size(); ++i)
        objects += files[i].inode == files[i - 1].inode && (i == 1 || files[i - 2].inode != files[i].inode);
    m_links.reserve(objects);
    // An object whose marks do not add up is settled by chooseCounted's rule (nothing is in the Waste bin at
    // a load). Several links count the bytes (a scan that met them at different link counts writes such
    // archives): the first keeps counting, the others become duplicates, and the totals and block orders are
    // made again from the leaves. None counts, not even a lone duplicate (the link that counted was emptied
    // from the Waste bin and left out of the save): the first counts, with the bytes the archive gives it
    // (none; a refresh that lists it brings them).
    std::vector<SharedFile> group;
    std::vector<SharedChange> changes;
    bool countedTwice = false;
    for (size_t begin = 0, end; begin < files.size(); begin = end) {
        uint32_t counted = 0;
        bool marked = true;
        uint64_t bytes = 0;
        for (end = begin; end < files.size() && files[end].inode == files[begin].inode; ++end) {
            const SharedFile& f = files[end];
            marked = marked && f.flags.contains(NodeFlags::linked);
            if (f.flags.contains(NodeFlags::hardLinkDuplicate)) continue;
            if (counted++ == 0) bytes = f.size;
        }
        const uint32_t links = uint32_t(end - begin);
        if (counted != 1 || (links >= 2 && !marked)) {
            countedTwice = countedTwice || counted > 1;
            group.assign(files.begin() + std::ptrdiff_t(begin), files.begin() + std::ptrdiff_t(end));
            changes.clear();
            changes.reserve(links);
            bytes = chooseCounted(group, changes);
            applySharedChanges(changes, false);
        }
        if (links >= 2)
            m_links.emplace(files[begin].inode, LinkEntry{.bytes = bytes, .links = links, .counted = true});
    }
    LinkedFiles().swap(files);
    std::vector<SharedFile>().swap(group);
    std::vector<SharedChange>().swap(changes);
    if (countedTwice) finalize(std::clamp(std::thread::hardware_concurrency(), 1u, 4u));
}

FileTree::GraftedLinks FileTree::planGraftedLinks(NodeRef target, uint32_t arena, uint32_t first,
                                                  uint32_t end) {
    GraftedLinks plan;
    if (m_device == 0) return plan;
    // The objects the graft's files name, and those the target's present contents hold links of.
    std::vector<uint64_t> wanted;
    const Arena& grafted = *m_arenas[arena];
    for (uint32_t i = first; i < end; ++i)
        if (const Node& n = grafted.node(i); n.inode != 0 && !n.flags.contains(NodeFlags::directory))
            wanted.push_back(n.inode);
    forEachFileAtOrBelow(target, [&](const Node& n) {
        if (n.inode != 0 && findLink(n.inode)) wanted.push_back(n.inode);
    });
    std::sort(wanted.begin(), wanted.end());
    wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
    if (wanted.empty()) return plan;

    // Their links: every attached file of the tree but the target's present contents, then the graft's.
    // Nothing records which objects a tree's files share with files outside a graft (an archive keeps no
    // link counts), so the records are swept; a bit filter answers most of them without a search.
    const int bits = std::clamp(int(std::bit_width(wanted.size() * 16)), 6, 30);
    const auto slot = [bits](uint64_t inode) { return (inode * 0x9E3779B97F4A7C15ull) >> (64 - bits); };
    std::vector<uint64_t> filter((size_t(1) << bits) / 64);
    for (const uint64_t inode : wanted)
        filter[slot(inode) / 64] |= uint64_t(1) << (slot(inode) % 64);
    const auto isWanted = [&](const Node& n) {
        if (n.inode == 0 || n.flags.contains(NodeFlags::directory)) return false;
        const uint64_t at = slot(n.inode);
        return ((filter[at / 64] >> (at % 64)) & 1) &&
               std::binary_search(wanted.begin(), wanted.end(), n.inode);
    };
    const auto outsideTarget = [&](NodeRef ref) {
        for (NodeRef node = ref;;) {
            const NodeRef p = record(node).parent;
            if (p.isNone()) return node == m_root;
            if (p == target) return false;
            const Node& parentRecord = record(p);
            if (parentRecord.firstChild.isNone() ||
                node.raw - parentRecord.firstChild.raw >= parentRecord.childCount)
                return false;
            node = p;
        }
    };
    std::vector<SharedFile> files;
    for (const auto& owned : m_arenas) {
        const Arena& a = *owned;
        const uint32_t count = a.id() == arena ? first : a.nodeCount();
        for (uint32_t i = 0; i < count; ++i)
            if (const Node& n = a.node(i); isWanted(n) && outsideTarget(NodeRef(a.id(), i)))
                files.push_back({n.inode, n.size, NodeRef(a.id(), i), n.flags});
    }
    for (uint32_t i = first; i < end; ++i)
        if (const Node& n = grafted.node(i); isWanted(n))
            files.push_back({n.inode, n.size, NodeRef(arena, i), n.flags});
    std::stable_sort(files.begin(), files.end(),
                     [](const SharedFile& a, const SharedFile& b) { return a.inode < b.inode; });

    size_t next = 0;
    for (const uint64_t inode : wanted) {
        const size_t begin = next;
        while (next < files.size() && files[next].inode == inode)
            ++next;
        const size_t links = next - begin;
        // The graft was read after anything the tree holds: a link of it that counts has the object's bytes
        // as they are now, whichever link keeps counting (one grown through a link outside the graft lags).
        std::optional<uint64_t> fresh;
        for (size_t i = begin; i < next && !fresh; ++i)
            if (files[i].ref.arenaId() == arena && files[i].ref.index() >= first &&
                !files[i].flags.contains(NodeFlags::hardLinkDuplicate))
                fresh = files[i].size;
        const uint64_t bytes =
            links == 0 ? 0 : chooseCounted(std::span(files).subspan(begin, links), plan.m_changes, fresh);
        plan.m_objects.push_back({inode, uint32_t(links), bytes});
        // Made now, so that applying the plan allocates nothing.
        if (links >= 2) touchLink(inode);
    }
    return plan;
}

void FileTree::applyGraftedLinks(const GraftedLinks& plan) {
    applySharedChanges(plan.m_changes, true);
    for (const GraftedLinks::Object& o : plan.m_objects) {
        const auto found = m_links.find(o.inode);
        if (found == m_links.end()) continue;
        if (o.links < 2) {
            // One link left, or none: nothing to record (an entry made in this operation stays until it
            // ends).
            if (found->second.touched)
                found->second.links = 0;
            else
                m_links.erase(found);
            continue;
        }
        LinkEntry& e = found->second;
        e.bytes = o.bytes;
        e.links = o.links;
        e.counted = true;
        e.stale = false;
        e.unswept = false;
        e.countedTwice = false;
    }
}

} // namespace hv
