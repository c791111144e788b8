#include "PathsFile.h"

#include "HelperFailure.h"
#include "base/UniqueFd.h"
#include "base/Utf8.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace hv::PathsFile {

namespace {

[[noreturn]] void unreadable() {
    throw HelperFailure("can't read paths file", HelperFailure::failureStatus);
}

} // namespace

std::vector<std::string> read(const std::string& path, uint32_t ownerUid) {
    // Held by O_PATH first: that open reaches no driver and no pipe, so a device or pipe named here is
    // refused on its inode alone. The real open then goes through the held descriptor, so it opens the very
    // file that was checked even if the path has been swapped meanwhile.
    const UniqueFd handle(::open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat held {};
    if (!handle || ::fstat(handle.get(), &held) != 0) unreadable();
    if (!S_ISREG(held.st_mode) || held.st_uid != ownerUid) unreadable();
    const std::string viaProc = "/proc/self/fd/" + std::to_string(handle.get());
    const UniqueFd fd(::open(viaProc.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat st {};
    if (!fd || ::fstat(fd.get(), &st) != 0) unreadable();
    if (st.st_dev != held.st_dev || st.st_ino != held.st_ino || !S_ISREG(st.st_mode) ||
        st.st_uid != ownerUid || st.st_size < 0 || size_t(st.st_size) > maxBytes)
        unreadable();

    // The file may grow after fstat; read one byte beyond the limit to notice.
    std::string text(size_t(st.st_size) + 1, '\0');
    size_t used = 0;
    for (;;) {
        if (used == text.size()) {
            if (text.size() > maxBytes) unreadable();
            text.resize(std::min(text.size() * 2, maxBytes + 1));
        }
        const ssize_t got = ::read(fd.get(), text.data() + used, text.size() - used);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) unreadable();
        if (got == 0) break;
        used += size_t(got);
    }
    text.resize(used);
    if (text.find('\0') != std::string::npos || !Utf8::isValid(text)) unreadable();
    return split(text);
}

std::vector<std::string> split(std::string_view text) {
    std::vector<std::string> paths;
    while (!text.empty()) {
        const size_t end = std::min(text.find('\n'), text.size());
        const std::string_view line = text.substr(0, end);
        if (!line.empty() && line.front() == '/') paths.emplace_back(line);
        text.remove_prefix(std::min(end + 1, text.size()));
    }
    return paths;
}

} // namespace hv::PathsFile
