/*
 * Walks one subtree depth-first with an explicit stack and writes one CSV row per item into a
 * string buffer. The buffer is handed to an AtomicFile whenever it grows past the threshold, and
 * once more at the end before commit. Each pending child carries the length of its parent's path,
 * so every path is made by cutting back the previous one and adding one name, and is not rebuilt
 * from the tree.
 */
#include "archive/CSVWriter.h"

#include "base/AtomicFile.h"
#include "base/ByteSize.h"

#include <charconv>
#include <string>
#include <vector>

namespace hv::CSVWriter {

namespace {

// Once the buffer passes 1 MiB it is written out, so memory stays near this size plus one row
// however large the subtree is.
constexpr size_t flushThreshold = 1'048'576;

// Each quote is doubled inside the field, so a"b is written as "a""b".
void appendQuoted(std::string& out, std::string_view text) {
    out.push_back('"');
    for (char c : text) {
        if (c == '"') out.push_back('"');
        out.push_back(c);
    }
    out.push_back('"');
}

// 24 bytes hold the 20 digits of UINT64_MAX, so to_chars cannot run out of room and result.ptr is
// the end of the digits.
void appendNumber(std::string& out, uint64_t value) {
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    out.append(digits, result.ptr);
}

// The order of the tests sets precedence: another volume wins over symlink and directory, and
// restricted is only looked at for directories.
std::string_view kindText(NodeFlags flags) {
    if (flags.contains(NodeFlags::otherVolume)) return "Volume";
    if (flags.contains(NodeFlags::symlink)) return "Symlink";
    if (flags.contains(NodeFlags::directory))
        return flags.contains(NodeFlags::restricted) ? "Restricted Folder" : "Folder";
    return "File";
}

} // namespace

void write(const FileTree& tree, NodeRef from, const std::filesystem::path& to) {
    AtomicFile file(to);
    const double base = ByteSize::defaultBase();

    std::string buffer(header);
    // The path of the item being written; a pending child records its parent's path length, which stays a
    // prefix of `path` while the parent's earlier subtrees are written (they only ever extend it).
    struct Pending {
        NodeRef node;
        size_t parentPathLength;
    };
    // npos marks the starting item, whose full path comes from the tree because no parent prefix
    // exists for it.
    constexpr size_t startItem = std::string::npos;
    std::vector<Pending> stack{{from, startItem}};
    std::string path;
    while (!stack.empty()) {
        const Pending item = stack.back();
        stack.pop_back();
        const Node& node = tree.record(item.node);
        // A removed item is skipped before its children are pushed, so its whole subtree drops
        // out.
        if (node.flags.contains(NodeFlags::removed)) continue;

        if (item.parentPathLength == startItem) {
            path = tree.path(item.node);
        } else {
            // Parent "/a" pushed its children with length 2. After "/a/x/y" is written, resize(2)
            // gives back "/a", and then "/a/z" is built.
            path.resize(item.parentPathLength);
            // When the parent is "/" its path already ends in a slash, so the child becomes "/z"
            // and not "//z".
            if (path.empty() || path.back() != '/') path.push_back('/');
            path += tree.name(item.node);
        }

        appendQuoted(buffer, path);
        buffer.push_back(',');
        appendNumber(buffer, node.size);
        buffer.push_back(',');
        appendQuoted(buffer, ByteSize::parts(node.size, base).joined());
        buffer.push_back(',');
        appendNumber(buffer, node.descendantCount);
        buffer.push_back(',');
        buffer += kindText(node.flags);
        buffer.push_back('\n');
        if (buffer.size() > flushThreshold) {
            file.write(buffer);
            buffer.clear();
        }

        const FileTree::Children children = tree.children(item.node);
        // The last child is pushed first, so the children pop in block order. The i-- > 0 test
        // also handles zero children without wrapping.
        for (size_t i = children.size(); i-- > 0;)
            stack.push_back({children[i], path.size()});
    }
    file.write(buffer);
    file.commit();
}

} // namespace hv::CSVWriter
