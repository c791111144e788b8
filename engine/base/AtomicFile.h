#pragma once

#include "base/UniqueFd.h"

#include <filesystem>
#include <string_view>

namespace hv {

/// A file that replaces `destination` only once it is complete: the bytes go to a new private temporary file
/// beside it ("<destination>.<pid>.<8 hex digits>.partial", mode 0600, created exclusively, never following
/// a link), which commit() syncs, closes and renames into place, then syncs the folder so that the rename
/// survives a crash. Until then `destination` is untouched; the destructor removes an uncommitted temporary
/// file. Owns its descriptor. Not thread-safe.
class AtomicFile {
public:
    /// Creates the temporary file. Throws std::system_error when it cannot be created.
    explicit AtomicFile(std::filesystem::path destination);
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    /// The temporary file's descriptor (for writers that stream into it); -1 after finish().
    [[nodiscard]] int fd() const { return m_fd.get(); }
    [[nodiscard]] const std::filesystem::path& temporaryPath() const { return m_temporary; }
    [[nodiscard]] const std::filesystem::path& destination() const { return m_destination; }

    /// Appends all of `bytes`. Throws std::system_error.
    void write(std::string_view bytes);
    /// Flushes the file's data to disk and closes it, both checked (a failing close can mean lost data).
    /// Throws std::system_error; the destination stays as it was.
    void finish();
    /// finish() unless done, then renames the file over the destination and syncs the folder. Throws
    /// std::system_error (with the rename's errno when the rename fails; the destination then stays as it
    /// was). A failing sync of the folder is not reported: the new file is in place by then, and some file
    /// systems cannot sync folders.
    void commit();

    /// Writes `contents` as the whole new content of `destination`.
    static void replace(const std::filesystem::path& destination, std::string_view contents);

private:
    std::filesystem::path m_destination;
    std::filesystem::path m_temporary;
    UniqueFd m_fd;
    bool m_finished = false;
    bool m_committed = false;
};

} // namespace hv
