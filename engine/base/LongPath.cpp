#include "base/LongPath.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <string_view>

namespace hv::LongPath {

UniqueFd openAt(int dirFd, const char* path, int flags) {
    std::string_view rest(path);
    if (rest.size() < PATH_MAX) return UniqueFd(::openat(dirFd, path, flags | O_CLOEXEC));
    UniqueFd held;
    int at = dirFd;
    std::string piece;
    while (rest.size() >= PATH_MAX) {
        // The longest run of whole components the kernel takes in one call.
        const size_t cut = rest.rfind('/', PATH_MAX - 1);
        if (cut == 0 || cut == std::string_view::npos) { // a name longer than any file system allows
            errno = ENAMETOOLONG;
            return {};
        }
        piece.assign(rest.substr(0, cut));
        UniqueFd next(::openat(at, piece.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (!next) return {};
        held = std::move(next);
        at = held.get();
        rest.remove_prefix(cut);
        while (rest.starts_with('/'))
            rest.remove_prefix(1);
    }
    // What is left is a suffix of `path`, so still a C string.
    const int fd = ::openat(at, rest.empty() ? "." : rest.data(), flags | O_CLOEXEC);
    const int error = errno;
    held.reset();
    errno = error;
    return UniqueFd(fd);
}

} // namespace hv::LongPath
