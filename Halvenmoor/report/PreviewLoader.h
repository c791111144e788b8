#pragma once

#include "report/PreviewContent.h"

#include <cstdint>
#include <string>

namespace hv {

/// Reads what the preview window shows for a file. Blocking: runs on a background thread (any thread).
///
/// Only regular files are opened: the item is examined with lstat first, so a named pipe, a device, a socket,
/// a symbolic link or a folder is never opened and gets its facts; the descriptor is checked again after
/// opening (O_NOFOLLOW, same device and inode) so a file swapped meanwhile is not read either. Reads are
/// capped: at most `textBytes` for a text, and a picture is decoded only when the file is at most
/// `imageFileBytes` long and the decoder stays within `imageAllocationMiB`. Nothing else ever opens the file.
class PreviewLoader {
public:
    struct Limits {
        uint64_t textBytes = 256 * 1024;
        uint64_t imageFileBytes = 64ull * 1024 * 1024;
        int imageAllocationMiB = 256;
    };

    /// The content for `path` (absolute, bytes). Never throws: failures give the facts with `error` set.
    [[nodiscard]] static PreviewContent load(const std::string& path, const Limits& limits);
    [[nodiscard]] static PreviewContent load(const std::string& path) { return load(path, Limits{}); }
};

} // namespace hv
