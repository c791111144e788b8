// libFuzzer target: the archive reader and both ways of building nodes from an entry (buildTree, graft)
// on untrusted bytes, and the pulled reader the store uses, with its real 4 GiB limit. Any crash, leak or
// sanitizer report is a finding; so is a refused graft that changed the tree, or an accepted one that left it
// inconsistent.
#include "FuzzChecks.h"
#include "TreeFingerprint.h"
#include "archive/ScanStore.h"
#include "archive/TreeArchive.h"
#include "tree/EngineLimitError.h"
#include "tree/FileTree.h"
#include "tree/TreeWriter.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace hv;
using hv::fuzz::checkConsistent;
using hv::fuzz::finding;
using hv::test::fingerprint;

namespace {

/// /v with a folder "a" (one file), a file "b" and a removed folder "c" (one file): graft targets. On
/// `device` (the entry's, so that a graft keeps its inodes and counts its links across the seam), its nodes
/// numbered 1 to 6.
std::unique_ptr<FileTree> fixture(uint64_t device) {
    auto tree = TreeWriter::newTree("/v", "v");
    TreeWriter writer(*tree);
    writer.setDevice(device);
    writer.record(tree->root()).inode = 1;
    Arena& arena = writer.arena(0);
    auto add = [&](std::string_view name, uint64_t size, NodeFlags flags, NodeRef parent) {
        Node n;
        n.size = size;
        n.flags = flags;
        n.parent = parent;
        n.nameOffset = arena.internName(name);
        n.nameLength = uint16_t(name.size());
        n.inode = arena.nodeCount() + 1;
        return arena.appendNode(n);
    };
    const NodeRef root = tree->root();
    const NodeRef a = add("a", 10, NodeFlags::directory, root);
    add("b", 5, {}, root);
    const NodeRef c = add("c", 7, NodeFlags::directory | NodeFlags::removed, root);
    add("x", 10, {}, a);
    add("y", 7, {}, c);
    auto link = [&](NodeRef parent, uint32_t first, uint32_t count, uint64_t size, uint32_t descendants) {
        Node& n = writer.record(parent);
        n.firstChild = NodeRef(0, first);
        n.childCount = count;
        n.size = size;
        n.descendantCount = descendants;
    };
    link(root, 1, 3, 15, 3);
    link(a, 4, 1, 10, 1);
    link(c, 5, 1, 7, 1);
    return tree;
}

/// Grafts the entry below "a", "b" and "c" of one fixture in turn: each graft starts from what the ones
/// before left, which also covers grafts into a tree that already has a live arena.
void tryGrafts(const TreeArchive::Entry& entry) {
    auto tree = fixture(entry.identities ? entry.device : 0);
    for (const char* target : {"a", "b", "c"}) {
        const auto ref = tree->lookup({target});
        const std::string before = fingerprint(*tree);
        try {
            TreeArchive::graft(entry, *tree, *ref);
        } catch (const TreeArchive::ArchiveError&) {
            if (fingerprint(*tree) != before) finding("refused graft changed the tree");
            continue;
        } catch (const EngineLimitError&) {
            if (fingerprint(*tree) != before) finding("refused graft changed the tree");
            continue;
        }
        checkConsistent(*tree);
    }
}

} // namespace

/// The saved-scan path: the same bytes pulled in small pieces, decoded without holding them whole.
void tryReadTree(const uint8_t* data, size_t size) {
    size_t at = 0;
    size_t step = 0;
    const TreeArchive::Source pull = [&](uint8_t* into, size_t capacity) {
        const size_t n = std::min({capacity, size - at, 1 + (step++ * 7) % 61});
        std::memcpy(into, data + at, n);
        at += n;
        return n;
    };
    try {
        checkConsistent(*TreeArchive::readTree(pull, ScanStore::standardMaxArchiveBytes));
    } catch (const TreeArchive::ArchiveError&) {
    } catch (const EngineLimitError&) {
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tryReadTree(data, size);
    auto bytes = std::make_shared<const TreeArchive::Bytes>(data, data + size);
    std::vector<TreeArchive::Entry> entries;
    try {
        entries = TreeArchive::read(bytes);
    } catch (const TreeArchive::ArchiveError&) {
        return 0;
    }
    for (size_t i = 0; i < entries.size() && i < 4; ++i) {
        const TreeArchive::Entry& entry = entries[i];
        try {
            const auto tree = TreeArchive::buildTree(entry);
            checkConsistent(*tree);
        } catch (const TreeArchive::ArchiveError&) {
        } catch (const EngineLimitError&) {
        }
        tryGrafts(entry);
    }
    return 0;
}
