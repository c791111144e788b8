/*
 * Builds a map from kernel device name to file-system label from the symbolic links in
 * disk/by-label, whose names are the labels with udev's \xHH escapes.
 */
#include "volumes/DiskLabels.h"

#include <filesystem>

namespace fs = std::filesystem;

namespace hv::DiskLabels {

namespace {
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// udev writes bytes that are unsafe in a file name as \xHH ("My\x20Disk").
std::string decodeUdevName(const std::string& name) {
    std::string out;
    for (size_t i = 0; i < name.size(); ++i) {
        // An escape needs a backslash, an x and two hex digits; anything else, such as "\xZG", is
        // copied unchanged.
        if (name[i] == '\\' && i + 3 < name.size() && name[i + 1] == 'x') {
            const int hi = hexValue(name[i + 2]), lo = hexValue(name[i + 3]);
            if (hi >= 0 && lo >= 0) {
                out.push_back(char(hi * 16 + lo));
                i += 3;
                continue;
            }
        }
        out.push_back(name[i]);
    }
    return out;
}
} // namespace

std::map<std::string, std::string> read(const SystemRoots& roots) {
    std::map<std::string, std::string> labels;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(fs::path(roots.dev) / "disk/by-label", ec)) {
        std::error_code linkError;
        const fs::path target = fs::read_symlink(entry.path(), linkError);
        if (linkError) continue;
        const std::string device = target.filename().string();
        // The link target ends in the device name ("../../sda1" gives "sda1"); when two labels
        // point at one device, the one the directory listing returns last wins.
        if (!device.empty()) labels[device] = decodeUdevName(entry.path().filename().string());
    }
    return labels;
}

} // namespace hv::DiskLabels
