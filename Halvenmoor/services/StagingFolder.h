#pragma once

#include "base/UniqueFd.h"

#include <QString>
#include <optional>

namespace hv {

/// A private folder (0700, ".staging-" and a random part) beside the versions, for one update on its way:
/// the download, then its unpacked tree. While the object lives, the process holds a lock on the folder, so
/// that sweepStale() in any process tells it from the leftover of a process that has ended (killed in the
/// middle of a download, say). When the object ends, the folder is removed with everything in it, unless it
/// was moved away first (renamed into place as a version). Move-only; any thread, one at a time.
class StagingFolder {
public:
    /// A new folder in `libRoot`; nothing when it cannot be made, `problem` then says why.
    [[nodiscard]] static std::optional<StagingFolder> make(const QString& libRoot, QString* problem);
    /// Removes every staging folder in `libRoot` that no living process holds. Only folders of this user
    /// that it can lock are touched; links and other names never are. Any thread; may take a while (a
    /// leftover can hold a whole unpacked version).
    static void sweepStale(const QString& libRoot);

    StagingFolder(StagingFolder&& other) noexcept = default;
    StagingFolder& operator=(StagingFolder&& other) noexcept;
    StagingFolder(const StagingFolder&) = delete;
    StagingFolder& operator=(const StagingFolder&) = delete;
    /// remove()
    ~StagingFolder();

    /// The folder's path; empty once removed.
    [[nodiscard]] const QString& path() const { return m_path; }
    /// Removes the folder and everything in it now, if it is still the one made here at that path, and lets
    /// go of it.
    void remove();

private:
    StagingFolder(QString path, UniqueFd lock) : m_path(std::move(path)), m_lock(std::move(lock)) {}

    QString m_path;
    UniqueFd m_lock; ///< the folder, opened and locked
};

} // namespace hv
