// libFuzzer target: the saved-scan store's whole load path on untrusted files, with the store's real limits:
// the description (info) and the archive (loadTree: zstd frame, declared size, records, tree).
//
// Input: one mode byte, a 16-bit little-endian description length, the description, then the archive stream
// before compression. The mode's low 3 bits say how the archive file is made from the stream, so that most
// inputs reach the tree reader while the decompressor still sees damaged, foreign and lying files; its high
// 5 bits are a parameter p:
//   0 as the store writes it: a frame declaring the size and the save id the description names (p < 16; an
//     older version's frame with the size alone otherwise), then frames of 2^(4+p%17) bytes
//   1 the bytes as they are               2 as the store writes it, cut to p/32 of its length
//   3 as the store writes it, one byte flipped
//   4 one frame declaring its size (the older form)   5 one frame without a size
//   6 as the store writes it, but declaring p-16 bytes more than it holds   7 as the store writes it, twice
// Any crash, leak, sanitizer report or hang is a finding; so is an accepted tree that is inconsistent.
#include "FuzzChecks.h"
#include "archive/ScanStore.h"
#include "tree/EngineLimitError.h"

#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <zstd.h>

using namespace hv;

namespace {

const std::string rootPath = "/fuzz";

/// The store, in a private folder made once per process (in memory when /dev/shm is there).
const ScanStore& store() {
    static const ScanStore instance = [] {
        std::string base = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
        base += "/hv-scanstore-fuzz.XXXXXX";
        if (!::mkdtemp(base.data())) fuzz::finding("no temporary folder");
        static const std::string folder = base;
        std::atexit([] { std::filesystem::remove_all(folder); });
        if (::mkdir((folder + "/Scans").c_str(), 0700) != 0) fuzz::finding("cannot make the store folder");
        return ScanStore(std::filesystem::path(folder) / "Scans", 0);
    }();
    return instance;
}

void writeFile(const std::filesystem::path& path, const void* data, size_t size) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0 || ::write(fd, data, size) != ssize_t(size) || ::close(fd) != 0) fuzz::finding("cannot write");
}

std::string compressed(const uint8_t* data, size_t size, bool declareSize) {
    static ZSTD_CCtx* cctx = ZSTD_createCCtx();
    ZSTD_CCtx_reset(cctx, ZSTD_reset_session_and_parameters);
    ZSTD_CCtx_setParameter(cctx, ZSTD_c_compressionLevel, 1);
    ZSTD_CCtx_setParameter(cctx, ZSTD_c_checksumFlag, 1);
    ZSTD_CCtx_setParameter(cctx, ZSTD_c_contentSizeFlag, declareSize ? 1 : 0);
    std::string out(ZSTD_compressBound(size), '\0');
    const size_t n = ZSTD_compress2(cctx, out.data(), out.size(), data, size);
    if (ZSTD_isError(n)) fuzz::finding("compression failed");
    out.resize(n);
    return out;
}

/// The save id a description names (its "archive" value), or 0.
uint64_t namedId(const uint8_t* info, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(info), size);
    constexpr std::string_view key = "\"archive\":\"";
    const size_t at = text.find(key);
    if (at == std::string_view::npos || text.size() - at - key.size() < 16) return 0;
    uint64_t id = 0;
    for (const char c : text.substr(at + key.size(), 16)) {
        const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (digit < 0) return 0;
        id = id << 4 | uint64_t(digit);
    }
    return id;
}

/// The store's form: a skippable frame holding `declared` (and the save `id`, unless there is none), then
/// the stream in frames of `frameBytes`.
std::string storeForm(const uint8_t* data, size_t size, size_t frameBytes, uint64_t declared,
                      std::optional<uint64_t> id) {
    std::string out("\x50\x2A\x4D\x18", 4);
    out.push_back(char(id ? 16 : 8));
    out.append(3, '\0');
    for (int i = 0; i < 8; ++i)
        out.push_back(char(declared >> (8 * i)));
    for (int i = 0; id && i < 8; ++i)
        out.push_back(char(*id >> (8 * i)));
    for (size_t at = 0; at < size; at += frameBytes)
        out += compressed(data + at, std::min(frameBytes, size - at), true);
    return out;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    const uint8_t mode = data[0];
    const size_t infoLength = std::min<size_t>(data[1] | size_t(data[2]) << 8, size - 3);
    const uint8_t* info = data + 3;
    const uint8_t* stream = info + infoLength;
    const size_t streamSize = size - 3 - infoLength;

    const unsigned p = mode >> 3;
    const uint64_t id = namedId(info, infoLength);
    auto stored = [&](uint64_t declared) {
        return storeForm(stream, streamSize, size_t(16) << (p % 17), declared,
                         (mode & 7) == 0 && p >= 16 ? std::nullopt : std::optional(id));
    };
    std::string file;
    switch (mode & 7) {
    case 0:
        file = stored(streamSize);
        break;
    case 1:
        file.assign(reinterpret_cast<const char*>(stream), streamSize);
        break;
    case 2:
        file = stored(streamSize);
        file.resize(file.size() * p / 32);
        break;
    case 3:
        file = stored(streamSize);
        if (!file.empty()) file[(size_t(p) * 7919) % file.size()] ^= 0x20;
        break;
    case 4:
        file = compressed(stream, streamSize, true);
        break;
    case 5:
        file = compressed(stream, streamSize, false);
        break;
    case 6:
        file = stored(streamSize + p - 16);
        break;
    default:
        file = stored(streamSize);
        file += file;
        break;
    }

    const ScanStore& s = store();
    writeFile(s.infoPath(rootPath), info, infoLength);
    writeFile(s.archivePath(rootPath), file.data(), file.size());
    (void)s.info(rootPath);
    try {
        const auto tree = s.loadTree(rootPath);
        if (tree->rootPathBytes() != rootPath) fuzz::finding("tree of another root accepted");
        fuzz::checkConsistent(*tree);
    } catch (const ScanStore::Error&) {
    } catch (const TreeArchive::ArchiveError&) {
    } catch (const EngineLimitError&) {
    }
    return 0;
}
