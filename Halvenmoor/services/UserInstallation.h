#pragma once

#include <QString>
#include <optional>

namespace hv {

/// An installation the user owns and the updater may change: versioned folders
/// `<libRoot>/<version>/` (each a relocatable install tree with `bin/Halvenmoor`), a `current` link naming
/// the version in use, and a launcher in `~/.local/bin`. The app runs as `<libRoot>/current/bin/Halvenmoor`
/// (through the launcher), so switching `current` switches the version at the next start.
///
/// Every other installation (a system package, the build tree) is never touched. Any thread; the object
/// holds only paths.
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

    /// A new private folder (0700) beside the versions, on the same file system, for one staged update.
    [[nodiscard]] std::optional<QString> makeStagingFolder(QString* problem) const;
    /// Moves the staged tree into place as `<libRoot>/<version>` and points `current` at it with one atomic
    /// rename of a new link. The staged tree must hold `bin/Halvenmoor`. On failure `current` is unchanged
    /// and the staged tree stays where it was (the caller removes it).
    /// A version folder already there that `current` does not name is replaced; the one in use never is.
    /// `current` never goes back: a version older than the one it names (VersionPrecedence) is refused.
    /// One installation at a time: while another process (or thread) installs into the same folder, this
    /// one fails at once with "another installation is running".
    bool activate(const QString& stagedFolder, const QString& version, QString* problem) const;

private:
    explicit UserInstallation(Layout layout) : m_layout(std::move(layout)) {}

    Layout m_layout;
};

} // namespace hv
