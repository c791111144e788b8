#pragma once

#include "base/UniqueFd.h"
#include "services/StagingFolder.h"

#include <QString>
#include <memory>
#include <optional>

namespace hv {

/// An installation the user owns and the updater may change: versioned folders
/// `<libRoot>/<version>/` (each a relocatable install tree with `bin/Halvenmoor`), a `current` link naming
/// the version in use, and a launcher in `~/.local/bin`. The app runs as `<libRoot>/current/bin/Halvenmoor`
/// (through the launcher), so switching `current` switches the version at the next start.
///
/// Every other installation (a system package, the build tree) is never touched. A located installation
/// marks the version folder the app runs from as in use (a shared lock on it, held while the object or a
/// copy lives), so that no installing process removes it. Any thread.
class UserInstallation {
public:
    struct Layout {
        QString libRoot;  ///< ~/.local/lib/halvenmoor
        QString launcher; ///< ~/.local/bin/halvenmoor
    };

    /// The layout under a home folder.
    [[nodiscard]] static Layout forHome(const QString& home);

    /// The installation that `applicationPath` (the running binary) belongs to. Nothing when it is not one
    /// that the user owns in `layout`: `reason` then says why in words for people.
    [[nodiscard]] static std::optional<UserInstallation> locate(const QString& applicationPath,
                                                                const Layout& layout, QString* reason);

    [[nodiscard]] const QString& libRoot() const { return m_layout.libRoot; }
    /// The version `current` names now; empty when it cannot be read.
    [[nodiscard]] QString currentVersion() const;
    /// The binary of the version `current` names.
    [[nodiscard]] QString currentExecutable() const;

    /// A new private folder beside the versions, on the same file system, for one update on its way; it is
    /// removed when the returned object ends (StagingFolder). Nothing when none can be made.
    [[nodiscard]] std::optional<StagingFolder> makeStagingFolder(QString* problem) const;
    /// Removes the staging folders of processes that have ended (StagingFolder::sweepStale).
    void sweepStagingFolders() const;
    /// Moves the staged tree into place as `<libRoot>/<version>` and points `current` at it with one atomic
    /// rename of a new link. The staged tree must hold `bin/Halvenmoor`. On failure `current` is unchanged
    /// and the staged tree stays where it was (the caller removes it).
    /// `current` only moves forward: a version that is not newer than the one it names (VersionPrecedence:
    /// "1.1" after "1.1.0", or "1.1.0+b" after "1.1.0+a", is no step) is refused. A version folder already
    /// there (the leftover of an earlier attempt) is replaced, unless a running instance of the app uses
    /// it: then the installation is refused and the folder stays.
    /// One installation at a time: while another process (or thread) installs into the same folder, this
    /// one fails at once with "another installation is running".
    bool activate(const QString& stagedFolder, const QString& version, QString* problem) const;

private:
    UserInstallation(Layout layout, std::shared_ptr<const UniqueFd> versionInUse)
        : m_layout(std::move(layout)), m_versionInUse(std::move(versionInUse)) {}

    Layout m_layout;
    std::shared_ptr<const UniqueFd> m_versionInUse; ///< the running version's folder, share-locked
};

} // namespace hv
