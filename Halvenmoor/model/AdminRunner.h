#pragma once

#include "archive/TreeArchive.h"

#include <QCoreApplication>
#include <QString>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace hv {

class AdminLauncher;
class Environment;
class FileTree;
class StopSignal;

/// The app's side of an administrator scan: it starts the helper (HalvenmoorHelper) with administrator
/// rights, receives the helper's tree archive through a named pipe and decodes it.
///
/// One run, all inside a hand-off folder "HalvenmoorAdmin-<UUID>" of the user's own (in $XDG_RUNTIME_DIR, or
/// a private folder under the app's data folder, never the shared /tmp):
///   paths.txt    the paths, one per line (written atomically, 0600); the helper reads it
///   result.pipe  a named pipe (0600); the helper writes the archive into it, a reader thread of the run
///                decodes it as it arrives. The run holds a write end of its own until the helper has
///                ended, so the reader sees no end of file before the helper has opened the pipe. The
///                stream ends once the helper has ended and its bytes are read: another process that still
///                holds the pipe open is not waited for, and the stop signal ends the reading at once.
/// The folder is locked (flock) while a run uses it and removed on every way out; a folder left by a run
/// that died is removed by sweepLeftovers() at the next start.
///
/// Elevation is the launcher's (pkexec; the password prompt's text is the polkit action's message). With
/// HV_ADMIN_DRYRUN set (even empty) the helper runs directly with the user's rights. Outcomes come from exit
/// statuses, never from texts: pkexec's 126 (prompt dismissed) is `cancelled`; any other failure is
/// `failed` with the program's standard error.
///
/// Keeps no state between runs; run() and runTree() block and may run on several threads at once. Never on
/// the main thread.
class AdminRunner {
    Q_DECLARE_TR_FUNCTIONS(AdminRunner)
public:
    static constexpr const char* dryRunVariable = "HV_ADMIN_DRYRUN";
    static constexpr const char* folderPrefix = "HalvenmoorAdmin-";
    static constexpr const char* helperName = "HalvenmoorHelper";

    /// Why a run gave no result, with the text people see.
    class Failure : public std::exception {
    public:
        enum class Kind { failed, helperMissing, cancelled };
        /// A failure with `message` as its description (may be empty).
        [[nodiscard]] static Failure failed(const QString& message);
        /// No helper program was found.
        [[nodiscard]] static Failure helperMissing();
        /// The administrator password prompt was dismissed.
        [[nodiscard]] static Failure cancelled();

        [[nodiscard]] Kind kind() const { return m_kind; }
        /// The message for people: `failed`'s message unchanged, else the translated text of the kind.
        [[nodiscard]] const QString& description() const { return m_description; }
        /// description() as UTF-8.
        [[nodiscard]] const char* what() const noexcept override { return m_what.c_str(); }

    private:
        Failure(Kind kind, QString description);
        Kind m_kind;
        QString m_description;
        std::string m_what;
    };

    /// The run was stopped through its StopSignal; nothing of it is kept.
    class Stopped : public std::exception {
    public:
        [[nodiscard]] const char* what() const noexcept override { return "administrator scan stopped"; }
    };

    /// Where things are. `standard()` fills it for the installed app.
    struct Setup {
        std::shared_ptr<AdminLauncher> launcher;
        /// HV_ADMIN_DRYRUN and XDG_RUNTIME_DIR are read from here.
        std::shared_ptr<Environment> environment;
        /// The installed helper, the only one that is elevated.
        std::string installedHelper;
        /// The app's own folder; its helper is used only in a dry run, when none is installed.
        std::string appDirectory;
        /// Parent of the hand-off folders when $XDG_RUNTIME_DIR is unusable (created 0700 when missing).
        std::string fallbackFolder;
    };

    explicit AdminRunner(Setup setup);

    /// The runner of the installed app: `launcher` (the shell's PkexecLauncher), the helper installed under
    /// the build's prefix, the app's folder (when an application object exists) and
    /// "<data folder>/<appFolder>/Admin" as the fallback.
    [[nodiscard]] static std::shared_ptr<AdminRunner> standard(std::shared_ptr<AdminLauncher> launcher,
                                                               std::shared_ptr<Environment> environment,
                                                               const QString& appFolder);

    /// Runs the helper on `paths` (absolute, in order) with the mount points of `fixed` counted at the given
    /// sizes, and returns the archive's entries in the helper's order (one per path it could scan; possibly
    /// none). Throws Failure (helperMissing before anything is created; `failed` for a path the paths file
    /// cannot carry, an unsafely installed helper, the launcher's or the helper's failure; `cancelled`),
    /// Stopped, std::system_error (hand-off folder, files, pipe), or TreeArchive::ArchiveError for a stream
    /// that is not an archive. The hand-off folder is gone when it returns or throws.
    [[nodiscard]] std::vector<TreeArchive::Entry> run(const std::vector<std::string>& paths,
                                                      const std::map<std::string, uint64_t>& fixed,
                                                      const StopSignal& stop) const;
    /// run() for the one path `root`, but the tree of the first entry is built while the archive arrives
    /// (never holding more than about 1 MiB of it). Null when the helper returned no entry. Throws as run(),
    /// and what TreeArchive::readTree throws.
    [[nodiscard]] std::unique_ptr<FileTree> runTree(const std::string& root,
                                                    const std::map<std::string, uint64_t>& fixed,
                                                    const StopSignal& stop) const;

    /// Removes hand-off folders of ours (named so, the user's, real folders) that no run holds; returns how
    /// many. Never fails.
    int sweepLeftovers() const;

    // ---- The pieces, for tests ----
    /// Whether HV_ADMIN_DRYRUN is set.
    [[nodiscard]] bool isDryRun() const;
    /// The helper to run: the installed one, else (dry run only) the one in the app's folder; nothing when
    /// neither exists.
    [[nodiscard]] std::optional<std::string> helperPath(bool dryRun) const;
    /// The folder that holds the hand-off folders: $XDG_RUNTIME_DIR when it is absolute, a real folder of
    /// the user's and private, else the fallback folder (made when missing). Throws std::system_error.
    [[nodiscard]] std::string handOffParent() const;
    /// The paths file's bytes: the paths joined by line feeds, none after the last. Throws `failed` for a
    /// path that holds a line feed (it would read as two paths) or is not UTF-8 text without NUL (the helper
    /// refuses such a file whole).
    [[nodiscard]] static std::string pathsFileText(const std::vector<std::string>& paths);
    /// The helper's arguments after its path: "scan", the pipe, the user id, the paths file, then per
    /// fixed mount point in ascending byte order "--fixed" and "<path>=<bytes>" (the helper splits at the
    /// last "="). A mount point the helper cannot take (empty, or holding NUL) is left out with a log line.
    [[nodiscard]] static std::vector<std::string>
    helperArguments(const std::string& pipe, uint32_t uid, const std::string& pathsFile,
                    const std::map<std::string, uint64_t>& fixed);
    /// The first of the helper file and the folders above it (for its path as given and as resolved) that
    /// root does not own or that group or others may write to; nothing when all are safe.
    [[nodiscard]] static std::optional<std::string> unsafeInstallation(const std::string& helper);

private:
    /// Gives up to `capacity` bytes of the helper's stream into `into`; 0 at its end. May throw.
    using Read = std::function<size_t(uint8_t* into, size_t capacity)>;
    /// Reads the stream on the reader thread; may throw.
    using Decoder = std::function<void(const Read& read)>;
    void runWith(const std::vector<std::string>& paths, const std::map<std::string, uint64_t>& fixed,
                 const StopSignal& stop, const Decoder& decode) const;

    Setup m_setup;
};

} // namespace hv
