#include "model/AdminRunner.h"

#include "base/AtomicFile.h"
#include "base/ErrnoText.h"
#include "base/UniqueFd.h"
#include "base/UserFolders.h"
#include "base/Utf8.h"
#include "model/DisplayText.h"
#include "platform/AdminLauncher.h"
#include "platform/Environment.h"
#include "platform/Log.h"
#include "platform/StopSignal.h"
#include "tree/FileTree.h"

#include <QUuid>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>

#ifndef HV_HELPER_INSTALL_PATH
#define HV_HELPER_INSTALL_PATH "/usr/libexec/halvenmoor/HalvenmoorHelper"
#endif

namespace hv {

namespace {

constexpr const char* pathsFileName = "paths.txt";
constexpr const char* pipeName = "result.pipe";
constexpr size_t readChunk = 1 << 20;

/// Up to the given number of bytes of the helper's stream; 0 at its end.
using ReadBytes = std::function<size_t(uint8_t* into, size_t capacity)>;

[[noreturn]] void throwErrno(const std::string& what) {
    throw std::system_error(errno, std::generic_category(), what);
}

// A path as it goes into a sentence.
QString display(const std::string& path) {
    return DisplayText::isolated(QString::fromStdString(Utf8::decodeLossy(path)));
}

bool isPrivateFolderOfUser(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
           (st.st_mode & 077) == 0;
}

/// The folder at `path`, made (with its parents) 0700 when missing, and private: the user's own real folder
/// that nobody else may enter.
void makePrivateFolder(const std::string& path) {
    std::filesystem::path prefix;
    for (const std::filesystem::path& part : std::filesystem::path(path)) {
        prefix /= part;
        if (::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST)
            throwErrno("can't create " + prefix.string());
    }
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) throwErrno("can't examine " + path);
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        throw std::system_error(EACCES, std::generic_category(), path + " is not a folder of the user's own");
    if ((st.st_mode & 077) != 0 && ::chmod(path.c_str(), 0700) != 0)
        throwErrno("can't make " + path + " private");
}

/// One run's hand-off folder: made exclusively (an existing name fails), checked, locked against the sweep,
/// and removed with everything in it when the object goes (errors ignored).
class HandOff {
public:
    explicit HandOff(const std::string& parent) {
        const QString uuid = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        m_folder = parent + "/" + AdminRunner::folderPrefix + uuid.toStdString();
        if (::mkdir(m_folder.c_str(), 0700) != 0) throwErrno("can't create " + m_folder);
        m_made = true;
        struct stat st {};
        if (::lstat(m_folder.c_str(), &st) != 0) throwErrno("can't examine " + m_folder);
        if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
            throw std::system_error(EACCES, std::generic_category(),
                                    m_folder + " is not a folder of the user's own");
        m_lock.reset(::open(m_folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!m_lock) throwErrno("can't open " + m_folder);
        while (::flock(m_lock.get(), LOCK_EX) != 0)
            if (errno != EINTR) throwErrno("can't lock " + m_folder);
        // A sweep that got the lock first has removed the folder.
        if (::fstat(m_lock.get(), &st) != 0 || st.st_nlink == 0)
            throw std::system_error(ENOENT, std::generic_category(), m_folder + " was removed");
    }
    ~HandOff() {
        if (!m_made) return;
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }
    HandOff(const HandOff&) = delete;
    HandOff& operator=(const HandOff&) = delete;

    [[nodiscard]] std::string file(const char* name) const { return m_folder + "/" + name; }

private:
    std::string m_folder;
    bool m_made = false;
    UniqueFd m_lock;
};

/// The read end of the helper's pipe (non-blocking) as the decoders read it. The stream ends at end of file,
/// or once `ended` is signalled (the helper is gone) and nothing more is buffered: the helper's bytes are all
/// in the pipe before it ends, and whatever else still holds the pipe open is not the helper. A stop ends
/// a read at once with AdminRunner::Stopped.
class HelperStream {
public:
    HelperStream(int fd, const StopSignal& stop, int ended) : m_fd(fd), m_stop(stop), m_endedFd(ended) {}

    /// Up to `capacity` bytes; 0 at the end. Throws Stopped, or std::system_error for a failing read.
    size_t read(uint8_t* into, size_t capacity) {
        for (;;) {
            if (m_stop.isStopped()) throw AdminRunner::Stopped();
            const ssize_t got = ::read(m_fd, into, capacity);
            if (got >= 0) return size_t(got);
            if (errno == EINTR) continue;
            if (errno != EAGAIN) throwErrno("can't read the helper's pipe");
            if (m_ended) return 0;
            pollfd fds[3] = {{m_fd, POLLIN, 0}, {m_stop.fd(), POLLIN, 0}, {m_endedFd, POLLIN, 0}};
            if (::poll(fds, 3, -1) < 0 && errno != EINTR) throwErrno("can't wait for the helper's pipe");
            // Read once more after the end was signalled: what the helper wrote last may still be buffered.
            if (fds[2].revents != 0) m_ended = true;
        }
    }

private:
    int m_fd;
    const StopSignal& m_stop;
    int m_endedFd;
    bool m_ended = false;
};

/// Reads to the stream's end, keeping nothing, so that the helper never blocks on a full pipe.
void drain(HelperStream& stream) {
    std::vector<uint8_t> scratch(64 * 1024);
    try {
        while (stream.read(scratch.data(), scratch.size()) > 0) {
        }
    } catch (const std::exception&) {
    }
}

/// The whole stream, read into one buffer that grows as it arrives and is then shared by the entries.
std::vector<TreeArchive::Entry> readEntries(const ReadBytes& read) {
    auto bytes = std::make_shared<TreeArchive::Bytes>();
    size_t used = 0;
    for (;;) {
        if (bytes->size() - used < readChunk) bytes->resize(std::max(bytes->size() * 2, used + readChunk));
        const size_t got = read(bytes->data() + used, bytes->size() - used);
        if (got == 0) break;
        used += got;
    }
    bytes->resize(used);
    bytes->shrink_to_fit();
    return TreeArchive::read(std::move(bytes));
}

/// The tree of the first entry, built while the stream arrives; null for a stream without entries.
std::unique_ptr<FileTree> readFirstTree(const ReadBytes& read) {
    uint8_t header[TreeArchive::headerBytes];
    size_t have = 0;
    while (have < sizeof header) {
        const size_t got = read(header + have, sizeof header - have);
        if (got == 0) break;
        have += got;
    }
    if (have >= 4 && std::memcmp(header, "HVT2", 4) != 0 && std::memcmp(header, "HVT1", 4) != 0)
        throw TreeArchive::ArchiveError(TreeArchive::ArchiveError::Kind::badMagic);
    if (have < sizeof header) throw TreeArchive::ArchiveError(TreeArchive::ArchiveError::Kind::truncated);
    if (header[4] == 0 && header[5] == 0 && header[6] == 0 && header[7] == 0) return nullptr;
    size_t replayed = 0;
    return TreeArchive::readTree(
        [&](uint8_t* into, size_t capacity) -> size_t {
            if (replayed < sizeof header) {
                const size_t n = std::min(capacity, sizeof header - replayed);
                std::memcpy(into, header + replayed, n);
                replayed += n;
                return n;
            }
            return read(into, capacity);
        },
        UINT64_MAX);
}

std::string trimmedText(const std::string& bytes) {
    return QString::fromUtf8(bytes.data(), qsizetype(bytes.size())).trimmed().toStdString();
}

/// Whether `path` and every folder above it are root's and not writable by group or others; the first that
/// is not, otherwise.
std::optional<std::string> unsafeLevel(const std::filesystem::path& path) {
    for (std::filesystem::path level = path;; level = level.parent_path()) {
        struct stat st {};
        if (::lstat(level.c_str(), &st) != 0) return level.string();
        // A link's own mode means nothing; who may replace it is its folder's question, checked next.
        if (st.st_uid != 0 || (!S_ISLNK(st.st_mode) && (st.st_mode & (S_IWGRP | S_IWOTH)) != 0))
            return level.string();
        if (level == level.root_path() || !level.has_parent_path()) return std::nullopt;
    }
}

} // namespace

AdminRunner::Failure::Failure(Kind kind, QString description)
    : m_kind(kind), m_description(std::move(description)), m_what(m_description.toStdString()) {}

AdminRunner::Failure AdminRunner::Failure::failed(const QString& message) {
    return Failure(Kind::failed, message);
}

AdminRunner::Failure AdminRunner::Failure::helperMissing() {
    //: Admin scan error
    return Failure(Kind::helperMissing, tr("The Halvenmoor helper is missing from the installation."));
}

AdminRunner::Failure AdminRunner::Failure::cancelled() {
    //: Admin scan error: the password prompt was cancelled
    return Failure(Kind::cancelled, tr("Administrator access was not granted."));
}

AdminRunner::AdminRunner(Setup setup) : m_setup(std::move(setup)) {}

std::shared_ptr<AdminRunner> AdminRunner::standard(std::shared_ptr<AdminLauncher> launcher,
                                                   std::shared_ptr<Environment> environment,
                                                   const QString& appFolder) {
    Setup setup;
    setup.launcher = std::move(launcher);
    setup.environment = std::move(environment);
    setup.installedHelper = HV_HELPER_INSTALL_PATH;
    if (QCoreApplication::instance())
        setup.appDirectory = QCoreApplication::applicationDirPath().toStdString();
    if (const auto data = UserFolders::dataHome())
        setup.fallbackFolder = *data + "/" + appFolder.toStdString() + "/Admin";
    return std::make_shared<AdminRunner>(std::move(setup));
}

bool AdminRunner::isDryRun() const {
    return m_setup.environment && m_setup.environment->isSet(dryRunVariable);
}

std::optional<std::string> AdminRunner::helperPath(bool dryRun) const {
    struct stat st {};
    if (!m_setup.installedHelper.empty() && ::stat(m_setup.installedHelper.c_str(), &st) == 0 &&
        S_ISREG(st.st_mode))
        return m_setup.installedHelper;
    if (!dryRun || m_setup.appDirectory.empty()) return std::nullopt;
    const std::string beside = m_setup.appDirectory + "/" + helperName;
    if (::stat(beside.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return beside;
    return std::nullopt;
}

std::string AdminRunner::handOffParent() const {
    if (m_setup.environment) {
        if (const auto runtime = m_setup.environment->value("XDG_RUNTIME_DIR");
            runtime && runtime->startsWith('/') && isPrivateFolderOfUser(runtime->toStdString()))
            return runtime->toStdString();
    }
    if (m_setup.fallbackFolder.empty() || m_setup.fallbackFolder.front() != '/')
        throw std::system_error(ENOENT, std::generic_category(),
                                "no private folder for the helper's results");
    makePrivateFolder(m_setup.fallbackFolder);
    return m_setup.fallbackFolder;
}

std::string AdminRunner::pathsFileText(const std::vector<std::string>& paths) {
    std::string text;
    for (size_t i = 0; i < paths.size(); ++i) {
        const std::string& path = paths[i];
        if (path.find('\n') != std::string::npos)
            //: Admin scan error; %1 is a folder's path
            throw Failure::failed(tr("“%1” can't be scanned as administrator because its name contains a "
                                     "line break.")
                                      .arg(display(path)));
        if (path.find('\0') != std::string::npos || !Utf8::isValid(path))
            //: Admin scan error; %1 is a folder's path
            throw Failure::failed(tr("“%1” can't be scanned as administrator because its name is not UTF-8 "
                                     "text.")
                                      .arg(display(path)));
        if (i > 0) text += '\n';
        text += path;
    }
    return text;
}

std::vector<std::string> AdminRunner::helperArguments(const std::string& pipe, uint32_t uid,
                                                      const std::string& pathsFile,
                                                      const std::map<std::string, uint64_t>& fixed) {
    std::vector<std::string> arguments{"scan", pipe, std::to_string(uid), pathsFile};
    for (const auto& [path, bytes] : fixed) {
        // An argument cannot carry NUL, and an empty path is no mount point: such an entry would fail the
        // helper's whole run, so it is scanned instead of being taken as given.
        if (path.empty() || path.find('\0') != std::string::npos) {
            hvLog("admin",
                  "left out --fixed for an unusable mount-point path \"" + Utf8::decodeLossy(path) + "\"");
            continue;
        }
        arguments.emplace_back("--fixed");
        arguments.push_back(path + "=" + std::to_string(bytes));
    }
    return arguments;
}

std::optional<std::string> AdminRunner::unsafeInstallation(const std::string& helper) {
    if (auto unsafe = unsafeLevel(std::filesystem::path(helper))) return unsafe;
    std::error_code error;
    const std::filesystem::path resolved = std::filesystem::canonical(helper, error);
    if (error) return helper;
    return unsafeLevel(resolved);
}

std::vector<TreeArchive::Entry> AdminRunner::run(const std::vector<std::string>& paths,
                                                 const std::map<std::string, uint64_t>& fixed,
                                                 const StopSignal& stop) const {
    std::vector<TreeArchive::Entry> entries;
    runWith(paths, fixed, stop, [&entries](const Read& read) { entries = readEntries(read); });
    return entries;
}

std::unique_ptr<FileTree> AdminRunner::runTree(const std::string& root,
                                               const std::map<std::string, uint64_t>& fixed,
                                               const StopSignal& stop) const {
    std::unique_ptr<FileTree> tree;
    runWith({root}, fixed, stop, [&tree](const Read& read) { tree = readFirstTree(read); });
    return tree;
}

void AdminRunner::runWith(const std::vector<std::string>& paths, const std::map<std::string, uint64_t>& fixed,
                          const StopSignal& stop, const Decoder& decode) const {
    if (stop.isStopped()) throw Stopped();
    const bool dryRun = isDryRun();
    const std::optional<std::string> helper = helperPath(dryRun);
    if (!helper || !m_setup.launcher) throw Failure::helperMissing();
    const std::string pathsText = pathsFileText(paths);
    if (!dryRun) {
        if (const auto unsafe = unsafeInstallation(*helper))
            //: Admin scan error; %1 is the helper program or a folder above it
            throw Failure::failed(
                tr("The Halvenmoor helper is not installed safely: “%1” must belong to root "
                   "and be writable only by root.")
                    .arg(display(*unsafe)));
    }

    const HandOff handOff(handOffParent());
    const std::string pathsFile = handOff.file(pathsFileName);
    const std::string pipe = handOff.file(pipeName);
    AtomicFile::replace(pathsFile, pathsText);
    if (::mkfifo(pipe.c_str(), 0600) != 0) throwErrno("can't create " + pipe);
    // Opening for reading without a writer blocks unless non-blocking; the reads stay non-blocking and wait
    // in poll(), where a stop or the helper's end reaches them.
    UniqueFd readEnd(::open(pipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!readEnd) throwErrno("can't open " + pipe);
    UniqueFd writeEnd(::open(pipe.c_str(), O_WRONLY | O_CLOEXEC));
    if (!writeEnd) throwErrno("can't open " + pipe);
    const UniqueFd helperEnded(::eventfd(0, EFD_CLOEXEC));
    if (!helperEnded) throwErrno("can't set up the wait for " + pipe);

    std::exception_ptr decodeError;
    std::thread reader([fd = std::move(readEnd), &decode, &decodeError, &stop, ended = helperEnded.get()] {
        HelperStream stream(fd.get(), stop, ended);
        try {
            decode([&stream](uint8_t* into, size_t capacity) { return stream.read(into, capacity); });
        } catch (...) {
            decodeError = std::current_exception();
        }
        drain(stream);
    });
    const auto finishReading = [&] {
        writeEnd.reset();
        const uint64_t one = 1;
        (void)!::write(helperEnded.get(), &one, sizeof one);
        reader.join();
    };
    AdminLauncher::Outcome outcome;
    try {
        outcome = m_setup.launcher->run(*helper, helperArguments(pipe, ::getuid(), pathsFile, fixed), !dryRun,
                                        stop);
    } catch (...) {
        finishReading();
        throw;
    }
    finishReading();

    using Ending = AdminLauncher::Outcome::Ending;
    switch (outcome.ending) {
    case Ending::stopped:
        throw Stopped();
    case Ending::notStarted: {
        if (dryRun && outcome.startError == ENOENT) throw Failure::helperMissing();
        const std::string& program = outcome.program;
        //: Admin scan error; %1 is a program, %2 the system's reason
        throw Failure::failed(
            tr("Can't start “%1”: %2")
                .arg(display(program), QString::fromStdString(errnoText(outcome.startError))));
    }
    case Ending::crashed: {
        const std::string text = trimmedText(outcome.standardError);
        if (!text.empty()) throw Failure::failed(QString::fromStdString(text));
        //: Admin scan error
        throw Failure::failed(tr("The Halvenmoor helper stopped unexpectedly."));
    }
    case Ending::exited:
        // pkexec's status for a dismissed prompt; a dry run has no prompt.
        if (outcome.status == 126 && !dryRun) throw Failure::cancelled();
        if (outcome.status != 0)
            throw Failure::failed(QString::fromStdString(trimmedText(outcome.standardError)));
        break;
    }
    if (decodeError) std::rethrow_exception(decodeError);
}

int AdminRunner::sweepLeftovers() const {
    int removed = 0;
    try {
        const std::string parent = handOffParent();
        DIR* listing = ::opendir(parent.c_str());
        if (!listing) return 0;
        std::vector<std::string> names;
        while (const dirent* entry = ::readdir(listing))
            if (std::strncmp(entry->d_name, folderPrefix, std::strlen(folderPrefix)) == 0)
                names.emplace_back(entry->d_name);
        ::closedir(listing);
        for (const std::string& name : names) {
            const std::string folder = parent + "/" + name;
            struct stat st {};
            if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
                continue;
            const UniqueFd lock(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            // A run holds its folder locked for as long as it uses it.
            if (!lock || ::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) continue;
            std::error_code ignored;
            if (std::filesystem::remove_all(folder, ignored) > 0) ++removed;
        }
    } catch (const std::exception&) {
    }
    return removed;
}

} // namespace hv
