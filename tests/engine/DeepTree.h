#pragma once

// Folders whose paths pass PATH_MAX: made and examined only with openat, the way the code under test must
// reach them too.

#include "base/UniqueFd.h"

#include <cerrno>
#include <climits>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace hv::test {

/// Writes a file of `bytes` bytes named `name` in the folder `dirFd`; false when that failed.
inline bool writeFileAt(int dirFd, const std::string& name, size_t bytes) {
    const UniqueFd fd(::openat(dirFd, name.c_str(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0644));
    if (!fd) return false;
    const std::string data(bytes, 'x');
    return ::write(fd.get(), data.data(), data.size()) == ssize_t(data.size());
}

/// Removes the entry `name` of the folder `dirFd` with everything below it, through descriptors only (for
/// trees that std::filesystem cannot reach by path).
inline void removeTreeAt(int dirFd, const std::string& name) {
    if (::unlinkat(dirFd, name.c_str(), 0) == 0 || errno != EISDIR) return;
    if (const UniqueFd fd(::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        fd) {
        if (DIR* listing = ::fdopendir(::dup(fd.get()))) {
            std::vector<std::string> names;
            while (const dirent* e = ::readdir(listing))
                if (std::string_view(e->d_name) != "." && std::string_view(e->d_name) != "..")
                    names.emplace_back(e->d_name);
            ::closedir(listing);
            for (const std::string& child : names)
                removeTreeAt(fd.get(), child);
        }
    }
    ::unlinkat(dirFd, name.c_str(), AT_REMOVEDIR);
}

/// A chain of `levels` folders below the folder `parentFd` (whose path is `parentPath`), each named with
/// `nameLength` copies of `fill`; the first is named `first`. `path` is the deepest folder's full path
/// (beyond PATH_MAX for 21 levels of 200 bytes) and `deepest` its descriptor; both empty when making failed.
/// The chain, with whatever a test put in it, is removed when the object goes away.
class DeepChain {
public:
    std::string path;
    UniqueFd deepest;

    DeepChain(int parentFd, const std::string& parentPath, const std::string& first, int levels,
              size_t nameLength, char fill)
        : m_parent(::fcntl(parentFd, F_DUPFD_CLOEXEC, 0)), m_first(first) {
        std::string at = parentPath + "/" + first;
        if (::mkdirat(parentFd, first.c_str(), 0755) != 0) return;
        UniqueFd fd(::openat(parentFd, first.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        const std::string name(nameLength, fill);
        for (int level = 0; fd && level < levels; ++level) {
            if (::mkdirat(fd.get(), name.c_str(), 0755) != 0) return;
            fd = UniqueFd(::openat(fd.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            at += "/" + name;
        }
        if (!fd) return;
        path = std::move(at);
        deepest = std::move(fd);
    }
    ~DeepChain() {
        if (m_parent) removeTreeAt(m_parent.get(), m_first);
    }
    DeepChain(DeepChain&&) noexcept = default;
    DeepChain& operator=(DeepChain&&) = delete;

private:
    UniqueFd m_parent;
    std::string m_first;
};

} // namespace hv::test
