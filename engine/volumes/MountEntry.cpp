/*
 * Looks up options in a mount entry's comma-separated option lists.
 */
#include "volumes/MountEntry.h"

#include <string_view>

namespace hv {

namespace {
bool listHas(std::string_view list, std::string_view option) {
    size_t start = 0;
    while (start <= list.size()) {
        const size_t comma = list.find(',', start);
        const size_t end = comma == std::string_view::npos ? list.size() : comma;
        // Items must match in full, so "ro" does not match "rootcontext=..."; a trailing comma or
        // an empty list yields one empty item.
        if (list.substr(start, end - start) == option) return true;
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return false;
}
} // namespace

bool MountEntry::hasOption(const std::string& option) const {
    return listHas(mountOptions, option) || listHas(superOptions, option);
}

std::string MountEntry::superOption(const std::string& key) const {
    const std::string_view list = superOptions;
    size_t start = 0;
    while (start < list.size()) {
        const size_t comma = list.find(',', start);
        const size_t end = comma == std::string_view::npos ? list.size() : comma;
        const std::string_view item = list.substr(start, end - start);
        // The "=" right after the key keeps "subvol" from matching "subvolid=256", so
        // "rw,subvolid=256,subvol=/@home" gives "/@home"; the first match wins, and "key=" gives
        // empty just like a missing key.
        if (item.size() > key.size() && item.substr(0, key.size()) == key && item[key.size()] == '=')
            return std::string(item.substr(key.size() + 1));
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return {};
}

} // namespace hv
