#include "services/UpdatePackage.h"

#include "base/UniqueFd.h"
#include "delete/Deleter.h"
#include "services/BoundedDecoder.h"
#include "services/PackageReader.h"
#include "services/TarPrecheck.h"

#include <QFile>
#include <algorithm>
#include <archive.h>
#include <archive_entry.h>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <linux/openat2.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace hv::UpdatePackage {

namespace {

// The archive's bytes as libarchive reads them: decoded within the memory cap.
struct DecodedInput {
    BoundedDecoder decoder;
    std::vector<char> block;
};

la_ssize_t readDecoded(archive* reader, void* data, const void** buffer) {
    auto* input = static_cast<DecodedInput*>(data);
    *buffer = input->block.data();
    const long long got = input->decoder.read(input->block.data(), input->block.size());
    if (got < 0) archive_set_error(reader, EINVAL, "%s", input->decoder.problem().toUtf8().constData());
    return la_ssize_t(got);
}

// A reader of the decoded input in the given form; `opened` tells whether it could start reading (else the
// reader holds why not).
PackageReader::Reader openReader(DecodedInput& input, PackageReader::Form form, bool& opened) {
    PackageReader::Reader reader = PackageReader::make(form);
    opened = archive_read_open(reader.get(), &input, nullptr, readDecoded, nullptr) == ARCHIVE_OK;
    return reader;
}

// Why the archive's decoded bytes cannot be read: the decoder's own words when it stopped the reading
// (libarchive's would only repeat them), else libarchive's.
QString damage(const DecodedInput& input, archive* reader) {
    if (!input.decoder.problem().isEmpty()) return input.decoder.problem();
    const char* why = archive_error_string(reader);
    return QStringLiteral("the archive is damaged: %1").arg(QString::fromUtf8(why ? why : "unreadable"));
}

// The whole decoded archive, read by the package grammar before libarchive's tar reader parses any header
// and before anything is written: empty when the archive may be unpacked, else why not.
QString precheck(int file) {
    DecodedInput input{BoundedDecoder(UniqueFd(::fcntl(file, F_DUPFD_CLOEXEC, 0))),
                       std::vector<char>(1 << 16)};
    bool opened = false;
    const PackageReader::Reader reader = openReader(input, PackageReader::Form::raw, opened);
    if (!opened) return damage(input, reader.get());
    PackageReader::RawStream stream(reader.get());
    const QString why =
        TarPrecheck::check([&](char* buffer, size_t capacity) { return stream.read(buffer, capacity); },
                           {maxEntries, maxTotalBytes, maxMetadataBytes, maxMetadataPerEntry, maxFolders,
                            maxDepth, maxNameBytes, maxPathBytes});
    if (stream.failed()) return damage(input, reader.get());
    return why;
}

// The name's components, or nothing when it is not a plain relative name inside the folder.
std::optional<std::vector<std::string>> components(const char* name) {
    if (!name || !*name || name[0] == '/') return std::nullopt;
    std::vector<std::string> parts;
    std::string current;
    for (const char* p = name;; ++p) {
        if (*p == '/' || *p == '\0') {
            if (current == "..") return std::nullopt;
            if (!current.empty() && current != ".") parts.push_back(current);
            current.clear();
            if (*p == '\0') break;
        } else {
            current += *p;
        }
    }
    if (parts.empty()) return std::nullopt;
    return parts;
}

// Whether a link at `parts` pointing to `target` stays inside the folder (targets are read lexically).
bool linkStaysInside(const std::vector<std::string>& parts, const char* target) {
    if (!target || !*target || target[0] == '/') return false;
    long depth = long(parts.size()) - 1; // the link's folder
    std::string current;
    for (const char* p = target;; ++p) {
        if (*p == '/' || *p == '\0') {
            if (current == "..") {
                if (--depth < 0) return false;
            } else if (!current.empty() && current != ".") {
                ++depth;
            }
            current.clear();
            if (*p == '\0') break;
        } else {
            current += *p;
        }
    }
    return true;
}

// Walks `path` (relative to `root`) as the kernel would, following every link on its way, never leaving
// `root` (RESOLVE_BENEATH): 0, or the errno that stopped the walk.
int walkBeneath(int root, const std::string& path, int flags) {
    open_how how{};
    how.flags = std::uint64_t(O_PATH | O_CLOEXEC | flags);
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    int error = EAGAIN;
    for (int attempt = 0; attempt < 8 && (error == EAGAIN || error == EINTR); ++attempt) {
        const long fd = ::syscall(SYS_openat2, root, path.c_str(), &how, sizeof how);
        if (fd >= 0) {
            ::close(int(fd));
            return 0;
        }
        error = errno; // EAGAIN: a rename raced the walk, which is then walked again
    }
    return error;
}

// Empty when the link `path` (relative to `root`) pointing to `target` leads nowhere outside `root` once
// every link on its way, the archive's own among them, is followed; else why not. The kernel walks it, so a
// target that reads as inside but climbs out through a link to "." or to a folder above is caught. A way
// through a name that does not exist is refused: it could climb out once that name is made ("y/m/../.." with
// y a link to "."). Only a link to a missing last name, in a folder its way reaches, is harmless.
QString linkEscape(int root, const std::string& path, const std::string& target) {
    const QString shown = QString::fromUtf8(path);
    int error = walkBeneath(root, path, 0);
    if (error == ENOENT) {
        std::string folderWay = target;
        while (folderWay.size() > 1 && folderWay.back() == '/')
            folderWay.pop_back();
        const size_t slash = folderWay.rfind('/');
        const std::string last = slash == std::string::npos ? folderWay : folderWay.substr(slash + 1);
        folderWay.resize(slash == std::string::npos ? 0 : slash);
        const size_t linkSlash = path.rfind('/');
        std::string folder = linkSlash == std::string::npos ? std::string(".") : path.substr(0, linkSlash);
        if (!folderWay.empty()) folder += "/" + folderWay;
        if (last != "." && last != ".." && walkBeneath(root, folder, O_DIRECTORY) == 0) return {};
        return QStringLiteral("the archive holds a link through a name that does not exist: %1").arg(shown);
    }
    switch (error) {
    case 0:
        return {};
    case EXDEV:
        return QStringLiteral("the archive holds a link that leaves its folder: %1").arg(shown);
    case ELOOP:
        return QStringLiteral("the archive holds a loop of links: %1").arg(shown);
    default:
        return QStringLiteral("cannot check where the link %1 leads: %2")
            .arg(shown, QString::fromLocal8Bit(strerror(error)));
    }
}

// Opens (making when missing) every folder of `parts` but the last, never following a link.
UniqueFd openParent(int root, const std::vector<std::string>& parts, QString* problem) {
    UniqueFd dir(::fcntl(root, F_DUPFD_CLOEXEC, 0));
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        if (::mkdirat(dir.get(), parts[i].c_str(), 0755) != 0 && errno != EEXIST) {
            *problem =
                QStringLiteral("cannot make a folder: %1").arg(QString::fromLocal8Bit(strerror(errno)));
            return UniqueFd();
        }
        UniqueFd next(::openat(dir.get(), parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next) {
            *problem = QStringLiteral("a folder of the archive is not a folder");
            return UniqueFd();
        }
        dir = std::move(next);
    }
    return dir;
}

} // namespace

bool extract(const QString& archivePath, const QString& stagingFolder, QString* problem) {
    QString ignored;
    if (!problem) problem = &ignored;
    const PackageReader::Utf8Names names;
    UniqueFd root(::open(QFile::encodeName(stagingFolder).constData(),
                         O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!root) {
        *problem = QStringLiteral("the staging folder cannot be opened");
        return false;
    }
    // Never through a link and never waiting: only a regular file is an archive.
    UniqueFd file(
        ::open(QFile::encodeName(archivePath).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    struct stat archiveStat {};
    if (!file || ::fstat(file.get(), &archiveStat) != 0 || !S_ISREG(archiveStat.st_mode)) {
        *problem = QStringLiteral("the archive cannot be read: %1")
                       .arg(file ? QStringLiteral("it is no file") : QString::fromLocal8Bit(strerror(errno)));
        return false;
    }
    // Read twice: once for its headers alone, then to unpack it, when nothing in them is refused.
    if (QString why = precheck(file.get()); !why.isEmpty()) {
        *problem = std::move(why);
        return false;
    }
    if (::lseek(file.get(), 0, SEEK_SET) != 0) {
        *problem =
            QStringLiteral("the archive cannot be read: %1").arg(QString::fromLocal8Bit(strerror(errno)));
        return false;
    }
    // xz and zstd are undone here, within a memory cap; libarchive's own decoders take what the data's
    // header asks for. gzip's memory is small and fixed.
    DecodedInput input{BoundedDecoder(std::move(file)), std::vector<char>(1 << 16)};
    bool opened = false;
    const PackageReader::Reader reader = openReader(input, PackageReader::Form::entries, opened);
    const auto damaged = [&] { return damage(input, reader.get()); };
    if (!opened) {
        *problem = damaged();
        return false;
    }

    qint64 entries = 0;
    qint64 total = 0;
    std::vector<std::pair<std::string, std::string>> links; // each link's path and target
    archive_entry* entry = nullptr;
    for (;;) {
        const int status = archive_read_next_header(reader.get(), &entry);
        if (status == ARCHIVE_EOF) break;
        if (status != ARCHIVE_OK) {
            *problem = damaged();
            return false;
        }
        if (++entries > maxEntries) {
            *problem = QStringLiteral("the archive has too many entries");
            return false;
        }
        const char* name = archive_entry_pathname(entry);
        const std::optional<std::vector<std::string>> parts = components(name);
        if (!parts) {
            // The archive's own top folder ("./") is harmless; every other odd name refuses the archive.
            if (name && (std::strcmp(name, ".") == 0 || std::strcmp(name, "./") == 0) &&
                archive_entry_filetype(entry) == AE_IFDIR)
                continue;
            *problem = QStringLiteral("the archive holds an unsafe name: %1")
                           .arg(QString::fromUtf8(name ? name : ""));
            return false;
        }
        if (archive_entry_hardlink(entry)) {
            *problem = QStringLiteral("the archive holds a hard link: %1").arg(QString::fromUtf8(name));
            return false;
        }
        const mode_t mode = archive_entry_perm(entry) & 0755;
        const auto type = archive_entry_filetype(entry);
        UniqueFd parent = openParent(root.get(), *parts, problem);
        if (!parent) return false;
        const char* leaf = parts->back().c_str();

        if (type == AE_IFDIR) {
            if (::mkdirat(parent.get(), leaf, mode | 0700) != 0 && errno != EEXIST) {
                *problem =
                    QStringLiteral("cannot make a folder: %1").arg(QString::fromLocal8Bit(strerror(errno)));
                return false;
            }
            struct stat st {};
            if (::fstatat(parent.get(), leaf, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode)) {
                *problem = QStringLiteral("a folder of the archive is not a folder");
                return false;
            }
        } else if (type == AE_IFLNK) {
            const char* target = archive_entry_symlink(entry);
            if (!linkStaysInside(*parts, target)) {
                *problem = QStringLiteral("the archive holds a link that leaves its folder: %1")
                               .arg(QString::fromUtf8(name));
                return false;
            }
            if (::symlinkat(target, parent.get(), leaf) != 0) {
                *problem =
                    QStringLiteral("cannot make a link: %1").arg(QString::fromLocal8Bit(strerror(errno)));
                return false;
            }
            std::string path;
            for (const std::string& part : *parts)
                path += (path.empty() ? "" : "/") + part;
            links.emplace_back(std::move(path), target);
        } else if (type == AE_IFREG) {
            // The file's whole length counts, holes of a sparse entry too: each would be written as that
            // long. Counted before the file is made.
            qint64 length =
                archive_entry_size_is_set(entry) ? std::max<qint64>(archive_entry_size(entry), 0) : 0;
            total += std::min(length, maxTotalBytes + 1);
            if (total > maxTotalBytes) {
                *problem = QStringLiteral("the archive unpacks to more than allowed");
                return false;
            }
            UniqueFd file(::openat(parent.get(), leaf, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                   mode | 0600));
            if (!file) {
                *problem =
                    QStringLiteral("cannot write a file: %1").arg(QString::fromLocal8Bit(strerror(errno)));
                return false;
            }
            const void* block = nullptr;
            size_t size = 0;
            la_int64_t offset = 0;
            for (;;) {
                const int got = archive_read_data_block(reader.get(), &block, &size, &offset);
                if (got == ARCHIVE_EOF) break;
                if (got != ARCHIVE_OK) {
                    *problem = damaged();
                    return false;
                }
                // Data beyond the declared length (a sparse map may place it anywhere) counts as well.
                if (offset < 0 || offset > maxTotalBytes || qint64(size) > maxTotalBytes - offset) {
                    *problem = QStringLiteral("the archive unpacks to more than allowed");
                    return false;
                }
                const qint64 end = offset + qint64(size);
                if (end > length) {
                    total += end - length;
                    length = end;
                }
                if (total > maxTotalBytes) {
                    *problem = QStringLiteral("the archive unpacks to more than allowed");
                    return false;
                }
                const char* bytes = static_cast<const char*>(block);
                size_t written = 0;
                while (written < size) {
                    const ssize_t n =
                        ::pwrite(file.get(), bytes + written, size - written, offset + la_int64_t(written));
                    if (n < 0 && errno == EINTR) continue;
                    if (n <= 0) {
                        *problem = QStringLiteral("cannot write a file: %1")
                                       .arg(QString::fromLocal8Bit(strerror(errno)));
                        return false;
                    }
                    written += size_t(n);
                }
            }
            // The mode is set again: the umask may have taken bits, and set-id bits never come through.
            if (::fchmod(file.get(), mode | 0600) != 0 || ::fsync(file.get()) != 0) {
                *problem =
                    QStringLiteral("cannot write a file: %1").arg(QString::fromLocal8Bit(strerror(errno)));
                return false;
            }
        } else {
            *problem =
                QStringLiteral("the archive holds a device, pipe or socket: %1").arg(QString::fromUtf8(name));
            return false;
        }
    }
    // Judged once the tree is complete: a later link can change where an earlier one leads.
    for (const auto& [link, target] : links)
        if (QString why = linkEscape(root.get(), link, target); !why.isEmpty()) {
            *problem = std::move(why);
            return false;
        }
    return true;
}

void removeTree(const QString& folder) {
    // The deleter's walk needs neither recursion nor a descriptor per level, so any depth goes.
    (void)Deleter::deleteItems({QFile::encodeName(folder).toStdString()}, DeletionMode::permanent, {});
}

} // namespace hv::UpdatePackage
