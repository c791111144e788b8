/*
 * Implements the capped decoder. The first read() looks at the leading bytes, picks xz, zstd or
 * plain pass-through, and sets up the chosen codec with the memory cap. Each read then refills a
 * 64 KiB input buffer from the file as needed and runs that codec into the caller's buffer. Codecs
 * owns both library states and frees them together. The first failure is kept and makes every
 * later read return -1.
 */
#include "services/BoundedDecoder.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <lzma.h>
#include <zstd.h>
#include <zstd_errors.h>

namespace hv {

namespace {

// Size of the input buffer; each fillInput reads at most the space left after m_inputEnd.
constexpr std::size_t inputBlock = 64 * 1024;
constexpr unsigned char xzMagic[] = {0xFD, '7', 'z', 'X', 'Z', 0x00};
constexpr unsigned char zstdMagic[] = {0x28, 0xB5, 0x2F, 0xFD};

// The largest zstd window within the cap, as the power of two zstd asks for.
int zstdWindowLogLimit() {
    // With the 128 MiB cap (2^27), log 26 still passes because 2^27 equals the cap; the loop then
    // stops at 27, since 2^28 exceeds it.
    int log = 0;
    while ((std::uint64_t(1) << (log + 1)) <= BoundedDecoder::maxMemoryBytes)
        ++log;
    return log;
}

template <std::size_t N>
bool startsWith(const std::vector<char>& bytes, std::size_t size, const unsigned char (&magic)[N]) {
    // False when fewer bytes than the magic have been read, so such short input is treated as
    // plain.
    return size >= N && std::memcmp(bytes.data(), magic, N) == 0;
}

QString tooMuchMemory() {
    return QStringLiteral("the archive needs more than %1 MiB of memory to unpack")
        .arg(BoundedDecoder::maxMemoryBytes >> 20);
}

} // namespace

struct BoundedDecoder::Codecs {
    lzma_stream xz = LZMA_STREAM_INIT;
    ZSTD_DCtx* zstd = nullptr;
    bool zstdFrameOpen = false; ///< a zstd frame has begun and not yet ended

    Codecs() = default;
    Codecs(const Codecs&) = delete;
    Codecs& operator=(const Codecs&) = delete;
    ~Codecs() {
        // Frees whichever decoder state was set up when the decoder is destroyed.
        lzma_end(&xz);
        ZSTD_freeDCtx(zstd);
    }
};

BoundedDecoder::BoundedDecoder(UniqueFd file)
    : m_file(std::move(file)), m_input(inputBlock), m_codecs(std::make_unique<Codecs>()) {}

BoundedDecoder::~BoundedDecoder() = default;

long long BoundedDecoder::fail(QString problem, bool memory) {
    // Only the first problem and its memory flag are kept; later ones are dropped, but -1 is
    // returned either way.
    if (m_problem.isEmpty()) {
        m_problem = std::move(problem);
        m_exceededMemory = memory;
    }
    return -1;
}

bool BoundedDecoder::fillInput() {
    // A drained buffer is rewound so the next read gets the full block; otherwise new bytes go
    // after the unconsumed ones.
    if (m_inputStart == m_inputEnd) m_inputStart = m_inputEnd = 0;
    for (;;) {
        const ssize_t n = ::read(m_file.get(), m_input.data() + m_inputEnd, m_input.size() - m_inputEnd);
        // A read interrupted by a signal is retried.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            fail(QStringLiteral("the archive cannot be read: %1")
                     .arg(QString::fromLocal8Bit(strerror(errno))));
            return false;
        }
        // A read of 0 marks the end of the file but still counts as success.
        if (n == 0) m_inputEnded = true;
        m_inputEnd += std::size_t(n);
        return true;
    }
}

bool BoundedDecoder::start() {
    // Reads until six bytes, the xz magic's length and more than zstd's four, are in, or until the
    // file ends.
    while (m_inputEnd < sizeof xzMagic && !m_inputEnded)
        if (!fillInput()) return false;
    if (startsWith(m_input, m_inputEnd, xzMagic)) {
        // The decoder refuses a header whose dictionary needs more than the cap, before taking any of it.
        if (lzma_stream_decoder(&m_codecs->xz, maxMemoryBytes, LZMA_CONCATENATED) != LZMA_OK) {
            fail(QStringLiteral("cannot start the xz decoder"));
            return false;
        }
        m_format = Format::xz;
    } else if (startsWith(m_input, m_inputEnd, zstdMagic)) {
        m_codecs->zstd = ZSTD_createDCtx();
        if (!m_codecs->zstd ||
            ZSTD_isError(ZSTD_DCtx_setParameter(m_codecs->zstd, ZSTD_d_windowLogMax, zstdWindowLogLimit()))) {
            fail(QStringLiteral("cannot start the zstd decoder"));
            return false;
        }
        // Marked open from the start, so data that stops before its first frame completes is
        // reported as ending early.
        m_codecs->zstdFrameOpen = true;
        m_format = Format::zstd;
    } else {
        // Anything else, including a file shorter than either magic, passes through unchanged.
        m_format = Format::plain;
    }
    return true;
}

long long BoundedDecoder::read(char* buffer, std::size_t capacity) {
    if (!m_problem.isEmpty()) return -1;
    // Format detection happens on the first call; a failed start has already set the problem.
    if (m_format == Format::unknown && !start()) return -1;
    // Once finished, or with zero capacity, 0 is returned without touching the file.
    if (m_finished || capacity == 0) return 0;
    switch (m_format) {
    case Format::xz:
        return readXz(buffer, capacity);
    case Format::zstd:
        return readZstd(buffer, capacity);
    default:
        break;
    }
    // The plain path refills only when the buffer is drained; a drained buffer at end of file
    // copies 0 bytes and marks the stream finished.
    if (m_inputStart == m_inputEnd && !m_inputEnded && !fillInput()) return -1;
    const std::size_t count = std::min(capacity, m_inputEnd - m_inputStart);
    std::memcpy(buffer, m_input.data() + m_inputStart, count);
    m_inputStart += count;
    if (count == 0) m_finished = true;
    return (long long)count;
}

long long BoundedDecoder::readXz(char* buffer, std::size_t capacity) {
    lzma_stream& stream = m_codecs->xz;
    stream.next_out = reinterpret_cast<std::uint8_t*>(buffer);
    stream.avail_out = capacity;
    // Loops until at least one byte comes out, so 0 is returned only at the end; LZMA_FINISH is
    // passed once the file has ended, which makes truncated input come back as LZMA_BUF_ERROR.
    while (stream.avail_out == capacity) {
        if (m_inputStart == m_inputEnd && !m_inputEnded && !fillInput()) return -1;
        stream.next_in = reinterpret_cast<const std::uint8_t*>(m_input.data() + m_inputStart);
        stream.avail_in = m_inputEnd - m_inputStart;
        const lzma_ret status = lzma_code(&stream, m_inputEnded ? LZMA_FINISH : LZMA_RUN);
        // The bytes liblzma consumed are worked out from what it left in avail_in.
        m_inputStart = m_inputEnd - stream.avail_in;
        if (status == LZMA_STREAM_END) {
            m_finished = true;
            break;
        }
        if (status == LZMA_MEMLIMIT_ERROR || status == LZMA_MEM_ERROR) return fail(tooMuchMemory(), true);
        if (status == LZMA_BUF_ERROR) return fail(QStringLiteral("the archive's xz data ends early"));
        if (status != LZMA_OK) return fail(QStringLiteral("the archive's xz data is damaged"));
    }
    return (long long)(capacity - stream.avail_out);
}

long long BoundedDecoder::readZstd(char* buffer, std::size_t capacity) {
    ZSTD_outBuffer out{buffer, capacity, 0};
    // Likewise loops until some output exists; with no input left between frames, the stream ends
    // cleanly with 0.
    while (out.pos == 0) {
        if (m_inputStart == m_inputEnd && !m_inputEnded && !fillInput()) return -1;
        const bool noInput = m_inputStart == m_inputEnd;
        if (noInput && !m_codecs->zstdFrameOpen) {
            m_finished = true;
            return 0;
        }
        ZSTD_inBuffer in{m_input.data() + m_inputStart, m_inputEnd - m_inputStart, 0};
        const std::size_t status = ZSTD_decompressStream(m_codecs->zstd, &out, &in);
        m_inputStart += in.pos;
        if (ZSTD_isError(status)) {
            const ZSTD_ErrorCode code = ZSTD_getErrorCode(status);
            if (code == ZSTD_error_frameParameter_windowTooLarge || code == ZSTD_error_memory_allocation)
                return fail(tooMuchMemory(), true);
            return fail(QStringLiteral("the archive's zstd data is damaged: %1")
                            .arg(QString::fromUtf8(ZSTD_getErrorName(status))));
        }
        // 0: a frame ended and all of it came out; anything else: more of it is to come.
        m_codecs->zstdFrameOpen = status != 0;
        // No input, no output and a frame still open means the file stopped mid-frame; without
        // this check the loop would never end.
        if (noInput && out.pos == 0 && m_codecs->zstdFrameOpen)
            return fail(QStringLiteral("the archive's zstd data ends early"));
    }
    return (long long)out.pos;
}

} // namespace hv
