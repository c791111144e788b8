#pragma once

#include "base/LongPath.h"
#include "base/UniqueFd.h"

#include <fcntl.h>
#include <optional>
#include <string>
#include <string_view>

namespace hv {

/// A path split into its parent folder and its last name, so that the item can be reached through a
/// descriptor of the parent without following the last component. Bytes throughout.
struct ItemPath {
    std::string parent; ///< "." for a bare name, "/" for an item directly below the root
    std::string name;   ///< never empty, never "." or "..", never contains "/"

    /// Splits `path` (trailing slashes ignored); empty for "", "/" and paths ending in "." or "..", which
    /// name no item that could be moved or removed on its own.
    [[nodiscard]] static std::optional<ItemPath> split(std::string_view path) {
        while (path.size() > 1 && path.back() == '/')
            path.remove_suffix(1);
        if (path.empty() || path == "/") return std::nullopt;
        const size_t slash = path.rfind('/');
        ItemPath parts;
        if (slash == std::string_view::npos) {
            parts.parent = ".";
            parts.name = path;
        } else {
            parts.parent = slash == 0 ? std::string("/") : std::string(path.substr(0, slash));
            parts.name = path.substr(slash + 1);
        }
        if (parts.name == "." || parts.name == "..") return std::nullopt;
        return parts;
    }

    /// The parent folder, opened for listing and for *at calls, however long its path; none with errno set
    /// when it cannot be opened.
    [[nodiscard]] UniqueFd openParent() const {
        return LongPath::openAt(AT_FDCWD, parent.c_str(), O_RDONLY | O_DIRECTORY);
    }
};

} // namespace hv
