#include "scan/DirectoryReader.h"

#include "scan/FolderReader.h"

#include <cstddef>
#include <vector>

namespace hv::DirectoryReader {

namespace {
constexpr size_t bufferSize = 65'536;
}

std::optional<DirectoryListing> list(const std::string& path, [[maybe_unused]] bool startupDisk) {
    std::vector<std::byte> buffer(bufferSize);
    FolderReader reader(buffer);
    if (reader.open(path.c_str()) != 0) return std::nullopt;

    DirectoryListing listing;
    while (const FolderReader::Entry* e = reader.next()) {
        // Its size and kind are unknown; leaving it out of an incomplete listing keeps what the tree knew.
        if (e->error != 0) {
            listing.complete = false;
            continue;
        }
        DirectoryEntry entry;
        entry.name = std::string(e->name);
        entry.device = e->device;
        entry.inode = e->inode;
        if (e->kind == FolderReader::Kind::directory) {
            entry.isDirectory = true;
            entry.isMountPoint = e->mountRoot;
        } else {
            entry.isSymlink = e->kind == FolderReader::Kind::symlink;
            // A file mounted from elsewhere is another file system's data, as a scan counts it.
            entry.isMountPoint = e->mountRoot;
            entry.size = e->mountRoot ? 0 : e->allocatedBytes;
            entry.linkCount = e->linkCount;
        }
        listing.entries.push_back(std::move(entry));
    }
    if (reader.partial()) listing.complete = false;
    return listing;
}

} // namespace hv::DirectoryReader
