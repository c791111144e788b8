#include "archive/ScanStore.h"
#include "base/ErrnoText.h"

#include "base/UniqueFd.h"

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <pwd.h>
#include <random>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <zstd.h>

namespace hv {

namespace {

constexpr size_t filterBufferBytes = 65'536;
// A description is a few kilobytes; this only keeps a hostile file from taking all memory.
constexpr size_t maxInfoBytes = 64u << 20;
constexpr auto partialMaxAge = std::chrono::seconds(3600);

[[noreturn]] void throwErrno(const std::string& what, int error = errno) {
    throw std::system_error(error, std::generic_category(), what);
}

void writeAll(int fd, const void* data, size_t size, const std::string& name) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    for (size_t done = 0; done < size;) {
        const ssize_t n = ::write(fd, bytes + done, size - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            throwErrno("cannot write " + name);
        }
        done += size_t(n);
    }
}

/// read() that retries on EINTR; 0 at the end of the file.
size_t readSome(int fd, void* into, size_t size, const std::string& name) {
    for (;;) {
        const ssize_t n = ::read(fd, into, size);
        if (n >= 0) return size_t(n);
        if (errno != EINTR) throwErrno("cannot read " + name);
    }
}

/// "<final>.<pid>.<8 upper-case hex digits>.partial": never shared by two writers.
std::filesystem::path temporaryFor(const std::filesystem::path& finalPath) {
    static thread_local std::mt19937 random{std::random_device{}()};
    char suffix[48];
    std::snprintf(suffix, sizeof suffix, ".%ld.%08X.partial", long(::getpid()), unsigned(random()));
    return finalPath.string() + suffix;
}

/// Opens a new private temporary file; never follows or reuses an existing name.
UniqueFd createTemporary(const std::filesystem::path& path) {
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd) throwErrno("cannot create " + path.string());
    return fd;
}

/// fsync + close, both checked: a save is done only when its bytes are on disk.
void finish(UniqueFd& fd, const std::filesystem::path& path) {
    if (::fsync(fd.get()) != 0) throwErrno("cannot sync " + path.string());
    if (::close(fd.release()) != 0) throwErrno("cannot close " + path.string());
}

/// Writes `contents` to a temporary file beside `finalPath` and renames it into place.
void writeAtomically(const std::filesystem::path& finalPath, std::string_view contents) {
    const std::filesystem::path temp = temporaryFor(finalPath);
    UniqueFd fd = createTemporary(temp);
    try {
        writeAll(fd.get(), contents.data(), contents.size(), temp.string());
        finish(fd, temp);
        if (::rename(temp.c_str(), finalPath.c_str()) != 0) throwErrno("cannot rename " + temp.string());
    } catch (...) {
        fd.reset();
        ::unlink(temp.c_str());
        throw;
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

std::optional<std::string> readSmallFile(int dirFd, const char* name) {
    UniqueFd fd(::openat(dirFd, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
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

struct ZstdCCtxFree {
    void operator()(ZSTD_CCtx* c) const { ZSTD_freeCCtx(c); }
};
struct ZstdDCtxFree {
    void operator()(ZSTD_DCtx* d) const { ZSTD_freeDCtx(d); }
};

/// Streams the snapshot's archive through zstd (checksums on) into `fd`.
void compressInto(int fd, const TreeArchive::Snapshot& snapshot, const std::string& name) {
    std::unique_ptr<ZSTD_CCtx, ZstdCCtxFree> cctx(ZSTD_createCCtx());
    if (!cctx) throw std::bad_alloc();
    auto check = [&](size_t result) {
        if (ZSTD_isError(result))
            throw std::runtime_error(std::string("compression failed: ") + ZSTD_getErrorName(result));
        return result;
    };
    check(ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_compressionLevel, ZSTD_CLEVEL_DEFAULT));
    check(ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_checksumFlag, 1));
    // The size in the frame header lets the reader allocate its buffer once.
    check(ZSTD_CCtx_setPledgedSrcSize(cctx.get(), snapshot.streamSize()));
    std::vector<uint8_t> out(filterBufferBytes);
    auto pump = [&](ZSTD_inBuffer& in, ZSTD_EndDirective mode) {
        for (;;) {
            ZSTD_outBuffer o{out.data(), out.size(), 0};
            const size_t left = check(ZSTD_compressStream2(cctx.get(), &o, &in, mode));
            writeAll(fd, out.data(), o.pos, name);
            if (mode == ZSTD_e_end ? left == 0 : in.pos == in.size) return;
        }
    };
    TreeArchive::write(snapshot, [&](std::span<const uint8_t> chunk) {
        ZSTD_inBuffer in{chunk.data(), chunk.size(), 0};
        pump(in, ZSTD_e_continue);
    });
    ZSTD_inBuffer none{nullptr, 0, 0};
    pump(none, ZSTD_e_end);
}

} // namespace

ScanStore::Error::Error(Code code, const std::string& what, int posixError)
    : std::runtime_error(what), m_code(code), m_posixError(posixError) {}

ScanStore::ScanStore(std::filesystem::path directory, int64_t reservedFreeSpace)
    : m_directory(std::move(directory)), m_reservedFreeSpace(reservedFreeSpace) {}

ScanStore ScanStore::standard(const std::string& appFolder) {
    std::filesystem::path base;
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && xdg[0] == '/') {
        base = xdg;
    } else {
        std::string home;
        if (const char* h = std::getenv("HOME"); h && *h) {
            home = h;
        } else {
            struct passwd pw;
            struct passwd* found = nullptr;
            std::vector<char> buffer(16384);
            if (::getpwuid_r(::getuid(), &pw, buffer.data(), buffer.size(), &found) == 0 && found)
                home = found->pw_dir;
        }
        base = std::filesystem::path(home) / ".local/share";
    }
    return ScanStore(base / appFolder / "Scans", standardReservedFreeSpace);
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
    return m_directory / (key(rootPath) + ".hvscan");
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

void ScanStore::save(const TreeArchive::Snapshot& snapshot, const SavedScanInfo& info) const {
    if (snapshot.entryCount() != 1 || snapshot.pathBytes(0) != info.rootPath)
        throw std::invalid_argument("a saved scan holds one tree of its own root path");
    if (!hasRoom(info.nodeCount)) {
        deleteScan(info.rootPath);
        throw Error(Error::Code::fileWriteOutOfSpace, "not enough free space to save the scan");
    }
    makePrivateDirectories(m_directory);

    const std::filesystem::path finalPath = archivePath(info.rootPath);
    const std::filesystem::path temp = temporaryFor(finalPath);
    UniqueFd fd = createTemporary(temp);
    try {
        compressInto(fd.get(), snapshot, temp.string());
        finish(fd, temp);
        // The old description goes first: whatever fails later, the new archive is never offered with it.
        const std::filesystem::path oldInfo = infoPath(info.rootPath);
        if (::unlink(oldInfo.c_str()) != 0 && errno != ENOENT)
            throwErrno("cannot remove " + oldInfo.string());
    } catch (...) {
        fd.reset();
        ::unlink(temp.c_str());
        throw;
    }
    if (::rename(temp.c_str(), finalPath.c_str()) != 0) {
        const int error = errno;
        ::unlink(temp.c_str());
        throw Error(Error::Code::fileWriteUnknown, "cannot rename " + temp.string() + ": " + errnoText(error),
                    error);
    }
    writeAtomically(infoPath(info.rootPath), info.encode());
}

std::optional<SavedScanInfo> ScanStore::info(const std::string& rootPath) const {
    UniqueFd dir(::open(m_directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir) return std::nullopt;
    const std::string k = key(rootPath);
    std::optional<SavedScanInfo> info = decodeInfo(readSmallFile(dir.get(), (k + ".json").c_str()));
    if (!info || info->format != SavedScanInfo::currentFormat || info->rootPath != rootPath)
        return std::nullopt;
    struct stat st;
    if (::fstatat(dir.get(), (k + ".hvscan").c_str(), &st, 0) != 0) return std::nullopt;
    if (info->volumeUUID) {
        const std::optional<std::string> current = volumeUUID(rootPath, m_uuidDirectory);
        if (current && *current != *info->volumeUUID) return std::nullopt;
    }
    return info;
}

namespace {

/// Decompresses a saved archive on its own thread, one 1 MiB block ahead of the reader, so that decoding the
/// records overlaps decompression. Errors of the thread reach the reader at the point where it pulls.
class DecompressingSource {
public:
    DecompressingSource(UniqueFd fd, std::string name) : m_fd(std::move(fd)), m_name(std::move(name)) {
        m_thread = std::thread([this] { run(); });
    }
    ~DecompressingSource() {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_changed.notify_all();
        m_thread.join();
    }
    DecompressingSource(const DecompressingSource&) = delete;
    DecompressingSource& operator=(const DecompressingSource&) = delete;

    /// The Source contract: up to `capacity` next bytes, 0 at the end.
    size_t pull(uint8_t* into, size_t capacity) {
        if (m_current.size() == m_offset) {
            std::unique_lock lock(m_mutex);
            if (!m_current.empty()) m_free.push_back(std::move(m_current));
            m_current.clear();
            m_offset = 0;
            m_changed.notify_all();
            m_changed.wait(lock, [&] { return !m_full.empty() || m_done; });
            if (m_full.empty()) {
                if (m_error) std::rethrow_exception(m_error);
                return 0;
            }
            m_current = std::move(m_full.front());
            m_full.pop_front();
        }
        const size_t n = std::min(capacity, m_current.size() - m_offset);
        std::memcpy(into, m_current.data() + m_offset, n);
        m_offset += n;
        return n;
    }

private:
    static constexpr size_t blockBytes = 1u << 20;
    static constexpr size_t blocks = 3;

    void run() {
        try {
            decompress();
        } catch (...) {
            std::lock_guard lock(m_mutex);
            m_error = std::current_exception();
        }
        {
            std::lock_guard lock(m_mutex);
            m_done = true;
        }
        m_changed.notify_all();
    }

    void decompress() {
        std::unique_ptr<ZSTD_DCtx, ZstdDCtxFree> dctx(ZSTD_createDCtx());
        if (!dctx) throw std::bad_alloc();
        std::vector<uint8_t> input(filterBufferBytes);
        ZSTD_inBuffer in{input.data(), 0, 0};
        bool anyInput = false;
        bool inputDone = false;
        size_t pending = 0;
        for (size_t made = 0;; ++made) {
            std::vector<uint8_t> block;
            {
                std::unique_lock lock(m_mutex);
                m_changed.wait(lock, [&] { return m_stop || !m_free.empty() || made < blocks; });
                if (m_stop) return;
                if (!m_free.empty()) {
                    block = std::move(m_free.back());
                    m_free.pop_back();
                }
            }
            block.resize(blockBytes);
            ZSTD_outBuffer out{block.data(), block.size(), 0};
            for (;;) {
                if (in.pos == in.size && !inputDone) {
                    const size_t n = readSome(m_fd.get(), input.data(), input.size(), m_name);
                    in = {input.data(), n, 0};
                    inputDone = n == 0;
                    anyInput = anyInput || n > 0;
                }
                const size_t before = in.pos;
                const size_t outBefore = out.pos;
                const size_t result = ZSTD_decompressStream(dctx.get(), &out, &in);
                if (ZSTD_isError(result))
                    throw ScanStore::Error(ScanStore::Error::Code::corrupt,
                                           m_name + " is damaged: " + ZSTD_getErrorName(result));
                // 0 once a frame is complete; a later call without progress only asks for the next frame.
                if (in.pos != before || out.pos != outBefore) pending = result;
                if (out.pos == out.size) break;
                if (inputDone && in.pos == in.size && out.pos == outBefore) break;
            }
            const bool finished = out.pos < out.size;
            block.resize(out.pos);
            if (!block.empty()) {
                std::lock_guard lock(m_mutex);
                m_full.push_back(std::move(block));
            }
            m_changed.notify_all();
            if (finished) {
                if (anyInput && pending != 0)
                    throw ScanStore::Error(ScanStore::Error::Code::corrupt, m_name + " is cut short");
                return;
            }
        }
    }

    UniqueFd m_fd;
    std::string m_name;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::vector<uint8_t>> m_full;
    std::vector<std::vector<uint8_t>> m_free;
    bool m_done = false;
    bool m_stop = false;
    std::exception_ptr m_error;
    std::vector<uint8_t> m_current; // the reader's block; only the reader touches it
    size_t m_offset = 0;
    std::thread m_thread;
};

} // namespace

std::unique_ptr<FileTree> ScanStore::loadTree(const std::string& rootPath) const {
    const std::filesystem::path path = archivePath(rootPath);
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) throwErrno("cannot open " + path.string());
    // Records are decoded as they come out of the decompressor: the stream is never held whole.
    DecompressingSource source(std::move(fd), path.string());
    auto tree = TreeArchive::readTree(
        [&](uint8_t* into, size_t capacity) { return source.pull(into, capacity); }, m_maxArchiveBytes);
    if (tree->rootPathBytes() != rootPath)
        throw Error(Error::Code::wrongRoot, path.string() + " holds a scan of another folder");
    return tree;
}

void ScanStore::updateInfo(const SavedScanInfo& info) const noexcept {
    struct stat st;
    if (::stat(archivePath(info.rootPath).c_str(), &st) != 0) return;
    try {
        writeAtomically(infoPath(info.rootPath), info.encode());
    } catch (...) {
    }
}

void ScanStore::deleteScan(const std::string& rootPath) const noexcept {
    ::unlink(archivePath(rootPath).c_str());
    ::unlink(infoPath(rootPath).c_str());
}

void ScanStore::deleteScans(std::chrono::system_clock::time_point cutoff) const noexcept {
    DirHandle dir(::opendir(m_directory.c_str()));
    if (!dir) return;
    const int dirFd = ::dirfd(dir.get());
    std::vector<std::string> partials;
    std::vector<std::string> infos;
    while (const dirent* e = ::readdir(dir.get())) {
        const std::string_view ext = extensionOf(e->d_name);
        if (ext == "partial")
            partials.emplace_back(e->d_name);
        else if (ext == "json")
            infos.emplace_back(e->d_name);
    }
    const auto oldest = std::chrono::system_clock::now() - partialMaxAge;
    for (const std::string& name : partials) {
        struct stat st;
        const bool known = ::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
        const auto modified = known ? std::chrono::system_clock::time_point(
                                          std::chrono::duration_cast<std::chrono::system_clock::duration>(
                                              std::chrono::seconds(st.st_mtim.tv_sec) +
                                              std::chrono::nanoseconds(st.st_mtim.tv_nsec)))
                                    : std::chrono::system_clock::time_point::min();
        if (modified < oldest) ::unlinkat(dirFd, name.c_str(), 0);
    }
    for (const std::string& name : infos) {
        const std::optional<SavedScanInfo> info = decodeInfo(readSmallFile(dirFd, name.c_str()));
        if (info && info->date >= cutoff) continue;
        ::unlinkat(dirFd, name.c_str(), 0);
        const std::string archive = name.substr(0, name.size() - 4) + "hvscan";
        ::unlinkat(dirFd, archive.c_str(), 0);
    }
}

void ScanStore::deleteAll() const noexcept {
    DirHandle dir(::opendir(m_directory.c_str()));
    if (!dir) return;
    std::vector<std::string> doomed;
    while (const dirent* e = ::readdir(dir.get())) {
        const std::string_view ext = extensionOf(e->d_name);
        if (ext == "hvscan" || ext == "json") doomed.emplace_back(e->d_name);
    }
    for (const std::string& name : doomed)
        ::unlinkat(::dirfd(dir.get()), name.c_str(), 0);
}

} // namespace hv
