/*
 * Finds the home folder from $HOME or else the user database, and the data folder from
 * $XDG_DATA_HOME or else home; only values beginning with '/' are accepted.
 */
#include "base/UserFolders.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace hv::UserFolders {

namespace {

bool isAbsolute(const char* path) {
    return path && path[0] == '/';
}

} // namespace

std::optional<std::string> home() {
    if (const char* env = std::getenv("HOME"); isAbsolute(env)) return std::string(env);
    passwd entry{};
    passwd* found = nullptr;
    // One fixed 16 KiB buffer: any getpwuid_r failure gives nothing, without a retry.
    std::vector<char> scratch(16384);
    if (::getpwuid_r(::getuid(), &entry, scratch.data(), scratch.size(), &found) == 0 && found &&
        isAbsolute(found->pw_dir))
        return std::string(found->pw_dir);
    return std::nullopt;
}

std::optional<std::string> dataHome() {
    if (const char* env = std::getenv("XDG_DATA_HOME"); isAbsolute(env)) return std::string(env);
    std::optional<std::string> base = home();
    if (!base) return std::nullopt;
    // A home of "/" gives "/.local/share", with no doubled slash.
    if (base->back() != '/') base->push_back('/');
    return *base + ".local/share";
}

} // namespace hv::UserFolders
