/*
 * Derives a root record's name from its path and builds a new tree whose arena 0 holds that root
 * alone.
 */
#include "tree/TreeWriter.h"

namespace hv {

std::string_view TreeWriter::rootNameOf(std::string_view rootPath) {
    size_t end = rootPath.size();
    while (end > 0 && rootPath[end - 1] == '/')
        --end;
    // Only slashes: "///" trims to end 0 and names the root "/".
    if (end == 0) return rootPath.empty() ? std::string_view() : std::string_view("/");
    // Example: "/usr/local//" trims to end 10; the last slash before index 10 is at 4, giving
    // "local".
    const size_t slash = rootPath.rfind('/', end - 1);
    const size_t start = slash == std::string_view::npos ? 0 : slash + 1;
    return rootPath.substr(start, end - start);
}

std::unique_ptr<FileTree> TreeWriter::newTree(const std::string& rootPath, std::string_view rootName,
                                              uint32_t emptyArenas) {
    std::vector<std::unique_ptr<Arena>> arenas;
    arenas.push_back(std::make_unique<Arena>(0));
    Node root;
    root.flags = NodeFlags::directory;
    root.nameOffset = arenas[0]->appendName(rootName);
    root.nameLength = uint16_t(rootName.size());
    const NodeRef rootRef = arenas[0]->appendNode(root);
    // Ids 1 to emptyArenas follow arena 0, so each arena's id matches its place in the vector.
    for (uint32_t id = 1; id <= emptyArenas; ++id)
        arenas.push_back(std::make_unique<Arena>(id));
    return std::unique_ptr<FileTree>(new FileTree(rootPath, rootRef, std::move(arenas)));
}

} // namespace hv
