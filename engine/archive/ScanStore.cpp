#include "archive/ScanStore.h"

#include "base/AtomicFile.h"
#include "base/AvailableMemory.h"
#include "base/ErrnoText.h"
#include "base/UniqueFd.h"
#include "base/UserFolders.h"
#include "base/WallTime.h"
#include "base/WriteAll.h"
#include "base/ZeroedArray.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <random>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <system_error>
#include <unistd.h>
#include <zstd.h>

namespace hv {

namespace {

constexpr size_t filterBufferBytes = 131'072;
// A description is a few kilobytes; this only keeps a hostile file from taking all memory.
constexpr size_t maxInfoBytes = 64u << 20;
constexpr auto partialMaxAge = std::chrono::seconds(3600);
// Streams from this size on are decompressed on a thread of their own (a tree of some 100,000 nodes).
constexpr uint64_t readAheadFrom = 4u << 20;
// What a load needs beside the tree: read-ahead buffers, the decompressor's window, thread stacks.
constexpr uint64_t loadWorkingBytes = 64u << 20;
// Our writer's frames never need a larger window (1 MiB frames; an older single frame at the default level
// used 2 MiB); a hostile frame that asks for more is refused instead of costing up to 128 MiB of window.
constexpr int maxWindowLog = 23;
// ZSTD_FRAMEHEADERSIZE_MAX, which zstd.h shows only to static linking.
constexpr size_t frameHeaderMaxBytes = 18;

[[noreturn]] void throwErrno(const std::string& what, int error = errno) {
    throw std::system_error(error, std::generic_category(), what);
}

/// read() that retries on EINTR; 0 at the end of the file.
size_t readSome(int fd, void* into, size_t size, const std::string& name) {
    for (;;) {
        const ssize_t n = ::read(fd, into, size);
        if (n >= 0) return size_t(n);
        if (errno != EINTR) throwErrno("cannot read " + name);
    }
}

/// Creates `directory` and its missing parents, each 0700.
void makePrivateDirectories(const std::filesystem::path& directory) {
    std::filesystem::path at;
    for (const auto& part : directory) {
        at /= part;
        if (part.empty() || part == "/") continue;
        if (::mkdir(at.c_str(), 0700) == 0) continue;
        const int error = errno;
        struct stat st;
        if (error == EEXIST && ::stat(at.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
        throwErrno("cannot create folder " + at.string(), error);
    }
}

/// The store's folder, opened without following a link, when it is a folder of this user's; made private
/// (0700) when it was not. Saved scans list every file of a user: a folder someone else owns (or could
/// have swapped in) is never read or written. Returns -1 with `error` set otherwise.
UniqueFd openOwnFolder(const std::filesystem::path& directory, int& error) {
    UniqueFd fd(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) {
        error = errno;
        return fd;
    }
    struct stat st;
    if (::fstat(fd.get(), &st) != 0) {
        error = errno;
        return UniqueFd();
    }
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
        error = EPERM;
        return UniqueFd();
    }
    if ((st.st_mode & 07777) != 0700 && ::fchmod(fd.get(), 0700) != 0) {
        error = errno;
        return UniqueFd();
    }
    return fd;
}

/// openOwnFolder for operations that must not go on without it.
UniqueFd requireOwnFolder(const std::filesystem::path& directory) {
    int error = 0;
    UniqueFd fd = openOwnFolder(directory, error);
    if (!fd)
        throwErrno(error == EPERM ? directory.string() + " is not a private folder of this user"
                                  : "cannot open " + directory.string(),
                   error);
    return fd;
}

/// Opens a file of the store for reading: never through a link, never waiting on a FIFO or device, and
/// only when it is a regular file (ENODEV otherwise, as no archive can be read from anything else).
UniqueFd openStoreFile(int dirFd, const char* name, int& error) {
    UniqueFd fd(::openat(dirFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd) {
        error = errno;
        return fd;
    }
    struct stat st;
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        error = S_ISREG(st.st_mode) ? errno : ENODEV;
        return UniqueFd();
    }
    return fd;
}

bool isRegularFile(int dirFd, const char* name) {
    struct stat st;
    return ::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
}

std::optional<std::string> readSmallFile(int dirFd, const char* name) {
    int error = 0;
    UniqueFd fd = openStoreFile(dirFd, name, error);
    if (!fd) return std::nullopt;
    std::string out;
    char buffer[16384];
    try {
        while (size_t n = readSome(fd.get(), buffer, sizeof buffer, name)) {
            if (out.size() + n > maxInfoBytes) return std::nullopt;
            out.append(buffer, n);
        }
    } catch (const std::system_error&) {
        return std::nullopt;
    }
    return out;
}

std::optional<SavedScanInfo> decodeInfo(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    try {
        return SavedScanInfo::decode(*text);
    } catch (const SavedScanInfo::DecodeError&) {
        return std::nullopt;
    }
}

/// The name's extension as a file manager sees it: after the last dot, unless that dot starts the name.
std::string_view extensionOf(std::string_view name) {
    const size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return {};
    return name.substr(dot + 1);
}

struct DirCloser {
    void operator()(DIR* d) const { ::closedir(d); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

/// The names in an open folder (its descriptor stays open and usable).
std::vector<std::string> namesIn(int dirFd) {
    std::vector<std::string> names;
    const int copy = ::fcntl(dirFd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) return names;
    DirHandle dir(::fdopendir(copy));
    if (!dir) {
        ::close(copy);
        return names;
    }
    // The copy shares the descriptor's position, which an earlier listing left at the end.
    ::rewinddir(dir.get());
    while (const dirent* e = ::readdir(dir.get()))
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
            names.emplace_back(e->d_name);
    return names;
}

struct ZstdCCtxFree {
    void operator()(ZSTD_CCtx* c) const { ZSTD_freeCCtx(c); }
};
struct ZstdDCtxFree {
    void operator()(ZSTD_DCtx* d) const { ZSTD_freeDCtx(d); }
};

// A saved archive: a skippable frame holding the stream's size and the save's id (8 bytes each,
// little-endian), then the stream in frames of TreeArchive::readAheadBufferBytes (the last one shorter), each
// declaring its size and checksum. The reader's read-ahead buffers then each take one frame, decompressed in
// one pass straight into them. Archives saved before saves had ids (a size frame of 8 bytes, or one frame
// that declares the stream's size) are read too.
constexpr uint32_t sizeFrameMagic = 0x184D2A50; // ZSTD_MAGIC_SKIPPABLE_START
constexpr size_t sizeFrameBytes = 24;
constexpr size_t olderSizeFrameBytes = 16;

void storeLE32(uint8_t* out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out[i] = uint8_t(v >> (8 * i));
}
uint32_t loadLE32(const uint8_t* in) {
    return uint32_t(in[0]) | uint32_t(in[1]) << 8 | uint32_t(in[2]) << 16 | uint32_t(in[3]) << 24;
}

uint64_t loadLE64(const uint8_t* in) {
    return uint64_t(loadLE32(in)) | uint64_t(loadLE32(in + 4)) << 32;
}

/// Streams the snapshot's archive of the save `id` through zstd (checksums on) into `fd`, in the form above.
/// Thrown out of the archive's writer when its save is stopped.
struct SaveStopped {};

void compressInto(int fd, const TreeArchive::Snapshot& snapshot, uint64_t id, const std::string& name,
                  const std::function<bool()>& stopped) {
    std::unique_ptr<ZSTD_CCtx, ZstdCCtxFree> cctx(ZSTD_createCCtx());
    if (!cctx) throw std::bad_alloc();
    auto check = [&](size_t result) {
        if (ZSTD_isError(result))
            throw std::runtime_error(std::string("compression failed: ") + ZSTD_getErrorName(result));
        return result;
    };
    // Level 1: on archives of scans it compresses as well as the default level (the records repeat within a
    // frame), and both saving and reopening are faster.
    check(ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_compressionLevel, 1));
    check(ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_checksumFlag, 1));
    const uint64_t total = snapshot.streamSize();
    uint8_t head[sizeFrameBytes];
    storeLE32(head, sizeFrameMagic);
    storeLE32(head + 4, sizeFrameBytes - 8);
    storeLE32(head + 8, uint32_t(total));
    storeLE32(head + 12, uint32_t(total >> 32));
    storeLE32(head + 16, uint32_t(id));
    storeLE32(head + 20, uint32_t(id >> 32));
    writeAllOrThrow(fd, std::string_view(reinterpret_cast<const char*>(head), sizeof head), name);

    std::vector<uint8_t> out(filterBufferBytes);
    auto pump = [&](ZSTD_inBuffer& in, ZSTD_EndDirective mode) {
        for (;;) {
            ZSTD_outBuffer o{out.data(), out.size(), 0};
            const size_t left = check(ZSTD_compressStream2(cctx.get(), &o, &in, mode));
            writeAllOrThrow(fd, std::string_view(reinterpret_cast<const char*>(out.data()), o.pos), name);
            if (mode == ZSTD_e_end ? left == 0 : in.pos == in.size) return;
        }
    };
    uint64_t unwritten = total;
    uint64_t frameLeft = 0;
    TreeArchive::write(snapshot, [&](std::span<const uint8_t> chunk) {
        if (stopped && stopped()) throw SaveStopped{};
        while (!chunk.empty()) {
            if (frameLeft == 0) {
                frameLeft = std::min<uint64_t>(unwritten, TreeArchive::readAheadBufferBytes);
                check(ZSTD_CCtx_reset(cctx.get(), ZSTD_reset_session_only));
                check(ZSTD_CCtx_setPledgedSrcSize(cctx.get(), frameLeft));
            }
            const size_t take = size_t(std::min<uint64_t>(chunk.size(), frameLeft));
            ZSTD_inBuffer in{chunk.data(), take, 0};
            frameLeft -= take;
            unwritten -= take;
            pump(in, frameLeft == 0 ? ZSTD_e_end : ZSTD_e_continue);
            chunk = chunk.subspan(take);
        }
    });
}

/// Decompresses a saved archive as the reader pulls, each pull straight into the reader's buffer. The size
/// the archive declares is a promise: more is corrupt, and so is less (cut short).
class Decompressor {
public:
    /// `fileBytes` (the file's size) only sizes the input buffer: a small file gets a small one.
    Decompressor(int fd, std::string name, uint64_t fileBytes)
        : m_fd(fd), m_name(std::move(name)), m_dctx(ZSTD_createDCtx()),
          m_inputBytes(size_t(std::clamp<uint64_t>(fileBytes, 4096, maxInputBytes))),
          m_input(ZeroedArray<uint8_t>::inHugePages(m_inputBytes)) {
        if (!m_dctx) throw std::bad_alloc();
        ZSTD_DCtx_setParameter(m_dctx.get(), ZSTD_d_windowLogMax, maxWindowLog);
        m_in.src = m_input.get();
    }

    /// The size of the stream the archive declares; 0 for an empty file.
    uint64_t declaredSize() {
        while (m_in.size < std::max(sizeFrameBytes, frameHeaderMaxBytes) && !m_inputDone)
            readInput();
        if (m_in.size == 0) return 0;
        const uint8_t* head = m_input.get();
        if (m_in.size >= sizeFrameBytes && loadLE32(head) == sizeFrameMagic &&
            loadLE32(head + 4) == sizeFrameBytes - 8) {
            m_total = loadLE64(head + 8);
            m_id = loadLE64(head + 16);
            m_in.pos = sizeFrameBytes;
            return m_total;
        }
        if (m_in.size >= olderSizeFrameBytes && loadLE32(head) == sizeFrameMagic &&
            loadLE32(head + 4) == olderSizeFrameBytes - 8) {
            m_total = loadLE64(head + 8);
            m_in.pos = olderSizeFrameBytes;
            return m_total;
        }
        const unsigned long long size = ZSTD_getFrameContentSize(head, m_in.size);
        if (size == ZSTD_CONTENTSIZE_ERROR) corrupt("is not a saved scan");
        if (size == ZSTD_CONTENTSIZE_UNKNOWN) corrupt("does not declare its size");
        m_total = size;
        m_inFrame = true; // one frame, already begun: its end is checked even when it holds nothing
        return m_total;
    }

    /// The id of the save that wrote the archive (after declaredSize()); nothing for an older archive.
    [[nodiscard]] std::optional<uint64_t> id() const { return m_id; }

    /// The Source contract: up to `capacity` next bytes into `into`, 0 at the end.
    size_t pull(uint8_t* into, size_t capacity) {
        ZSTD_outBuffer out{into, capacity, 0};
        while (out.pos < out.size) {
            if (!m_inFrame) {
                if (m_produced == m_total) { // all that was promised: only the end may follow
                    if (m_in.pos < m_in.size || (!m_inputDone && readInput() > 0))
                        corrupt("has data after its end");
                    break;
                }
                // zstd decodes a frame in one pass, straight into `into`, when all of it is buffered and
                // `into` holds its content.
                if (m_in.size - m_in.pos < wholeFrameBytes && !m_inputDone) fillInput();
                m_inFrame = true;
            }
            if (m_in.pos == m_in.size) {
                if (m_inputDone || readInput() == 0) corrupt("is cut short");
                continue;
            }
            const size_t before = out.pos;
            const size_t result = ZSTD_decompressStream(m_dctx.get(), &out, &m_in);
            if (ZSTD_isError(result)) corrupt(std::string("is damaged: ") + ZSTD_getErrorName(result));
            m_produced += out.pos - before;
            if (m_produced > m_total) corrupt("is longer than it says");
            if (result == 0) {
                m_inFrame = false;
                if (out.pos > 0) break; // the next frame starts the next pull
            }
        }
        return out.pos;
    }

private:
    static constexpr size_t maxInputBytes = 4u << 20;
    /// The most a frame of ours takes compressed (zstd's bound for a read-ahead buffer of content).
    static constexpr size_t wholeFrameBytes = ZSTD_COMPRESSBOUND(TreeArchive::readAheadBufferBytes);

    /// Reads once more after the unread input; 0 at the end of the file.
    size_t readInput() {
        if (m_in.pos == m_in.size) m_in.pos = m_in.size = 0;
        if (m_in.size == m_inputBytes) compact();
        const size_t n = readSome(m_fd, m_input.get() + m_in.size, m_inputBytes - m_in.size, m_name);
        m_in.size += n;
        m_inputDone = n == 0;
        return n;
    }
    /// Moves the unread input to the front and fills the rest, so that a whole frame is buffered.
    void fillInput() {
        compact();
        while (m_in.size < m_inputBytes && readInput() > 0) {
        }
    }
    void compact() {
        std::memmove(m_input.get(), m_input.get() + m_in.pos, m_in.size - m_in.pos);
        m_in.size -= m_in.pos;
        m_in.pos = 0;
    }
    [[noreturn]] void corrupt(const std::string& why) const {
        throw ScanStore::Error(ScanStore::Error::Kind::corrupt, m_name + " " + why);
    }

    int m_fd;
    std::string m_name;
    std::unique_ptr<ZSTD_DCtx, ZstdDCtxFree> m_dctx;
    size_t m_inputBytes;
    ZeroedArray<uint8_t> m_input; ///< in huge pages when it is whole ones: a large file fills all of it
    ZSTD_inBuffer m_in{nullptr, 0, 0};
    bool m_inputDone = false;
    bool m_inFrame = false;
    uint64_t m_total = 0;
    uint64_t m_produced = 0;
    std::optional<uint64_t> m_id;
};

/// What ties a description to its archive: the id of the save that wrote both, which the archive carries
/// in its name and its first frame, and the records the archive holds.
struct Pairing {
    uint64_t id = 0;
    uint64_t records = 0;
};

struct Description {
    SavedScanInfo info;
    std::optional<Pairing> pairing; ///< nothing for a description saved before saves had ids
};

std::string idText(uint64_t id) {
    char out[17];
    std::snprintf(out, sizeof out, "%016llx", static_cast<unsigned long long>(id));
    return out;
}

uint64_t newSaveId() {
    std::random_device device;
    return uint64_t(device()) << 32 | device();
}

/// The name of the archive a description of `key` with `pairing` names.
std::string archiveName(const std::string& key, const std::optional<Pairing>& pairing) {
    return pairing ? key + "." + idText(pairing->id) + ".hvscan" : key + ".hvscan";
}

/// Whether `name` is an archive of `key` (of any save) or a temporary file of one of its saves.
bool isFileOfKey(std::string_view name, const std::string& key) {
    return name.size() > key.size() + 1 && name.starts_with(key) && name[key.size()] == '.';
}

std::string describe(const SavedScanInfo& info, const Pairing& pairing) {
    nlohmann::json doc = nlohmann::json::parse(info.encode());
    doc["archive"] = idText(pairing.id);
    doc["archiveNodes"] = pairing.records;
    return doc.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

/// The description of `key` when it decodes, with the pairing it names; nothing for a description that
/// names its archive wrongly.
std::optional<Description> readDescription(int dirFd, const std::string& key) {
    const std::optional<std::string> text = readSmallFile(dirFd, (key + ".json").c_str());
    std::optional<SavedScanInfo> info = decodeInfo(text);
    if (!info) return std::nullopt;
    Description out{std::move(*info), std::nullopt};
    // It decoded, so it is JSON within the decoder's limits.
    const nlohmann::json doc = nlohmann::json::parse(*text, nullptr, false);
    const auto archive = doc.find("archive");
    if (archive == doc.end()) return out;
    const auto nodes = doc.find("archiveNodes");
    if (!archive->is_string() || nodes == doc.end() || !nodes->is_number_unsigned()) return std::nullopt;
    const std::string id = archive->get<std::string>();
    if (id.size() != 16 || id.find_first_not_of("0123456789abcdef") != std::string::npos) return std::nullopt;
    out.pairing = Pairing{std::stoull(id, nullptr, 16), nodes->get<uint64_t>()};
    return out;
}

/// The save id in an archive's first frame; nothing for an older archive or anything else.
std::optional<uint64_t> archiveIdOf(int fd) {
    uint8_t head[sizeFrameBytes];
    if (::pread(fd, head, sizeof head, 0) != ssize_t(sizeof head)) return std::nullopt;
    if (loadLE32(head) != sizeFrameMagic || loadLE32(head + 4) != sizeFrameBytes - 8) return std::nullopt;
    return loadLE64(head + 16);
}

/// Removes every file of `key` in the folder but those named in `keep`: archives of other saves and
/// temporary files a save left when it was stopped. Failures are ignored.
void removeFilesOf(int dirFd, const std::string& key, std::initializer_list<std::string_view> keep,
                   bool partialsToo) {
    for (const std::string& name : namesIn(dirFd)) {
        if (!isFileOfKey(name, key) || std::find(keep.begin(), keep.end(), name) != keep.end()) continue;
        const std::string_view ext = extensionOf(name);
        if (ext == "hvscan" || (partialsToo && ext == "partial")) ::unlinkat(dirFd, name.c_str(), 0);
    }
}

} // namespace

ScanStore::Error::Error(Kind kind, const std::string& what, int errorNumber)
    : std::runtime_error(what), m_kind(kind), m_errorNumber(errorNumber) {}

ScanStore::ScanStore(std::filesystem::path directory, int64_t reservedFreeSpace)
    : m_directory(std::move(directory)), m_reservedFreeSpace(reservedFreeSpace) {}

ScanStore ScanStore::standard(const std::string& appFolder) {
    const std::optional<std::string> dataHome = UserFolders::dataHome();
    // Without a home, no folder: nothing is offered and every save fails, instead of a folder relative to
    // wherever the process happens to run.
    if (!dataHome) return ScanStore({}, standardReservedFreeSpace);
    return ScanStore(std::filesystem::path(*dataHome) / appFolder / "Scans", standardReservedFreeSpace);
}

std::string ScanStore::key(std::string_view rootPath) {
    uint64_t h = 0xCBF29CE484222325ull;
    for (unsigned char c : rootPath) {
        h ^= c;
        h *= 0x100000001B3ull;
    }
    char out[17];
    std::snprintf(out, sizeof out, "%016llx", static_cast<unsigned long long>(h));
    return out;
}

std::optional<std::string> ScanStore::volumeUUID(const std::string& path,
                                                 const std::filesystem::path& byUUID) {
    struct stat target;
    if (::stat(path.c_str(), &target) != 0) return std::nullopt;
    DirHandle dir(::opendir(byUUID.c_str()));
    if (!dir) return std::nullopt;
    while (const dirent* e = ::readdir(dir.get())) {
        if (e->d_name[0] == '.') continue;
        struct stat device;
        if (::fstatat(::dirfd(dir.get()), e->d_name, &device, 0) == 0 && S_ISBLK(device.st_mode) &&
            device.st_rdev == target.st_dev)
            return std::string(e->d_name);
    }
    return std::nullopt;
}

std::filesystem::path ScanStore::archivePath(const std::string& rootPath) const {
    const std::string k = key(rootPath);
    int error = 0;
    const UniqueFd dir = openOwnFolder(m_directory, error);
    const std::optional<Description> described = dir ? readDescription(dir.get(), k) : std::nullopt;
    return m_directory / archiveName(k, described ? described->pairing : std::nullopt);
}

std::filesystem::path ScanStore::infoPath(const std::string& rootPath) const {
    return m_directory / (key(rootPath) + ".json");
}

bool ScanStore::hasRoom(uint64_t nodes) const {
    std::filesystem::path at = m_directory;
    struct stat st;
    while (::lstat(at.c_str(), &st) != 0 && std::distance(at.begin(), at.end()) >= 2)
        at = at.parent_path();
    std::optional<int64_t> capacity;
    if (m_capacityProbe) {
        capacity = m_capacityProbe(at);
    } else if (struct statvfs vfs; ::statvfs(at.c_str(), &vfs) == 0) {
        const __int128 bytes = __int128(vfs.f_bavail) * vfs.f_frsize;
        capacity = int64_t(std::min<__int128>(bytes, INT64_MAX));
    }
    if (!capacity) return true;
    const __int128 needed =
        __int128(std::min<uint64_t>(nodes, INT64_MAX)) * bytesPerNode + m_reservedFreeSpace;
    return __int128(*capacity) >= needed;
}

void ScanStore::save(const FileTree& tree, const SavedScanInfo& info) const {
    save(TreeArchive::Snapshot({{info.rootPath, &tree}}), info);
}

bool ScanStore::save(const TreeArchive::Snapshot& snapshot, const SavedScanInfo& info,
                     const std::function<bool()>& stopped) const {
    if (snapshot.entryCount() != 1 || snapshot.pathBytes(0) != info.rootPath)
        throw std::invalid_argument("a saved scan holds one tree of its own root path");
    // The records the archive will hold, not a count the tree claims.
    if (!hasRoom(snapshot.nodeCount(0)))
        throw Error(Error::Kind::fileWriteOutOfSpace, "not enough free space to save the scan");
    makePrivateDirectories(m_directory);
    const UniqueFd dir = requireOwnFolder(m_directory);

    // The archive goes under a name of its own save, beside the earlier one; the description that names it
    // replaces the earlier description in one rename, the save's one commit point. Stopped anywhere before,
    // the earlier pair is still whole; after, the new one is. What a stopped save leaves goes at the next.
    const std::string k = key(info.rootPath);
    const Pairing pairing{newSaveId(), snapshot.nodeCount(0)};
    const std::string archiveFile = archiveName(k, pairing);
    const auto renameFailed = [](const AtomicFile& file, const std::system_error& e) {
        return Error(Error::Kind::fileWriteUnknown,
                     "cannot rename " + file.temporaryPath().string() + ": " + errnoText(e.code().value()),
                     e.code().value());
    };
    AtomicFile archive(m_directory / archiveFile);
    try {
        compressInto(archive.fd(), snapshot, pairing.id, archive.temporaryPath().string(), stopped);
    } catch (const SaveStopped&) {
        return false; // the temporary file goes with `archive`
    }
    if (stopped && stopped()) return false;
    archive.finish();
    AtomicFile description(infoPath(info.rootPath));
    description.write(describe(info, pairing));
    description.finish();
    if (stopped && stopped()) return false;
    try {
        archive.commit();
    } catch (const std::system_error& e) {
        throw renameFailed(archive, e);
    }
    try {
        description.commit();
    } catch (const std::system_error& e) {
        ::unlinkat(dir.get(), archiveFile.c_str(), 0); // named by nothing
        throw renameFailed(description, e);
    }
    removeFilesOf(dir.get(), k, {archiveFile}, true);
    return true;
}

std::optional<SavedScanInfo> ScanStore::info(const std::string& rootPath) const {
    int error = 0;
    const UniqueFd dir = openOwnFolder(m_directory, error);
    if (!dir) return std::nullopt;
    const std::string k = key(rootPath);
    std::optional<Description> described = readDescription(dir.get(), k);
    if (!described) return std::nullopt;
    SavedScanInfo& info = described->info;
    if (info.format != SavedScanInfo::currentFormat || info.rootPath != rootPath) return std::nullopt;
    const std::string archive = archiveName(k, described->pairing);
    if (described->pairing) {
        // Only the archive of the save that wrote the description.
        int error = 0;
        const UniqueFd fd = openStoreFile(dir.get(), archive.c_str(), error);
        if (!fd || archiveIdOf(fd.get()) != described->pairing->id) return std::nullopt;
    } else if (!isRegularFile(dir.get(), archive.c_str())) {
        return std::nullopt;
    }
    if (info.volumeUUID) {
        const std::optional<std::string> current = volumeUUID(rootPath, m_uuidDirectory);
        if (current && *current != *info.volumeUUID) return std::nullopt;
    }
    return std::move(info);
}

std::unique_ptr<FileTree> ScanStore::loadTree(const std::string& rootPath) const {
    const UniqueFd dir = requireOwnFolder(m_directory);
    const std::string k = key(rootPath);
    const std::optional<Description> described = readDescription(dir.get(), k);
    const std::optional<Pairing> pairing = described ? described->pairing : std::nullopt;
    const std::string name = archiveName(k, pairing);
    const std::string path = (m_directory / name).string();
    int error = 0;
    const UniqueFd fd = openStoreFile(dir.get(), name.c_str(), error);
    if (!fd) throwErrno("cannot open " + path, error);
    // Records are decoded as they come out of the decompressor: the stream is never held whole.
    struct stat st;
    if (::fstat(fd.get(), &st) != 0) throwErrno("cannot read " + path);
    Decompressor source(fd.get(), path, uint64_t(st.st_size));
    const uint64_t declared = source.declaredSize();
    if (declared > m_maxArchiveBytes)
        throw TreeArchive::ArchiveError(TreeArchive::ArchiveError::Kind::tooLarge, path);
    if (pairing && source.id() != pairing->id)
        throw Error(Error::Kind::corrupt, path + " was not written with its description");
    // A few compressed bytes can stand for a huge tree: it is built only as large as its description says
    // and as the memory left can hold.
    TreeArchive::Budget budget;
    if (pairing) budget.nodes = pairing->records;
    if (const std::optional<uint64_t> memory = availableMemory())
        budget.memoryBytes = *memory - std::min(*memory, loadWorkingBytes);
    // A large archive is decompressed on a thread of its own while the records are decoded.
    auto tree =
        TreeArchive::readTree([&](uint8_t* into, size_t capacity) { return source.pull(into, capacity); },
                              declared, declared >= readAheadFrom, budget);
    if (tree->rootPathBytes() != rootPath)
        throw Error(Error::Kind::wrongRoot, path + " holds a scan of another folder");
    return tree;
}

void ScanStore::updateInfo(const SavedScanInfo& info) const noexcept {
    try {
        int error = 0;
        const UniqueFd dir = openOwnFolder(m_directory, error);
        if (!dir) return;
        // The new text names the archive the present description names.
        const std::string k = key(info.rootPath);
        const std::optional<Description> present = readDescription(dir.get(), k);
        const std::optional<Pairing> pairing = present ? present->pairing : std::nullopt;
        if (!isRegularFile(dir.get(), archiveName(k, pairing).c_str())) return;
        AtomicFile::replace(infoPath(info.rootPath), pairing ? describe(info, *pairing) : info.encode());
    } catch (...) {
    }
}

void ScanStore::deleteScan(const std::string& rootPath) const noexcept {
    int error = 0;
    const UniqueFd dir = openOwnFolder(m_directory, error);
    if (!dir) return;
    const std::string k = key(rootPath);
    ::unlinkat(dir.get(), (k + ".json").c_str(), 0);
    removeFilesOf(dir.get(), k, {}, false);
}

void ScanStore::deleteScans(std::chrono::system_clock::time_point cutoff) const noexcept {
    try {
        int error = 0;
        const UniqueFd dir = openOwnFolder(m_directory, error);
        if (!dir) return;
        std::vector<std::string> partials;
        std::vector<std::string> infos;
        for (std::string& name : namesIn(dir.get())) {
            const std::string_view ext = extensionOf(name);
            if (ext == "partial")
                partials.push_back(std::move(name));
            else if (ext == "json")
                infos.push_back(std::move(name));
        }
        const auto oldest = std::chrono::system_clock::now() - partialMaxAge;
        for (const std::string& name : partials) {
            struct stat st;
            const bool known = ::fstatat(dir.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
            const auto modified = known ? wallTime(st.st_mtim.tv_sec, st.st_mtim.tv_nsec)
                                        : std::chrono::system_clock::time_point::min();
            if (modified < oldest) ::unlinkat(dir.get(), name.c_str(), 0);
        }
        for (const std::string& name : infos) {
            const std::optional<SavedScanInfo> info = decodeInfo(readSmallFile(dir.get(), name.c_str()));
            if (info && info->date >= cutoff) continue;
            ::unlinkat(dir.get(), name.c_str(), 0);
            removeFilesOf(dir.get(), name.substr(0, name.size() - 5), {}, false);
        }
    } catch (...) {
    }
}

void ScanStore::deleteAll() const noexcept {
    try {
        int error = 0;
        const UniqueFd dir = openOwnFolder(m_directory, error);
        if (!dir) return;
        for (const std::string& name : namesIn(dir.get())) {
            const std::string_view ext = extensionOf(name);
            if (ext == "hvscan" || ext == "json") ::unlinkat(dir.get(), name.c_str(), 0);
        }
    } catch (...) {
    }
}

} // namespace hv
