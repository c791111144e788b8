#pragma once

#include "base/UniqueFd.h"

#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

namespace hv {

/// Reads a file as a stream of bytes, undoing xz or zstd compression on the way (told by the first bytes)
/// within a fixed memory cap; any other content comes through as it is. The header of compressed data sets
/// how much memory its decoder takes (an xz dictionary, a zstd window), so a small file could otherwise ask
/// for gigabytes: data that needs more than `maxMemoryBytes` is refused before that memory is taken.
/// One thread at a time.
class BoundedDecoder {
public:
    /// Enough for the largest presets of both formats (xz -9: 65 MiB; zstd's own default limit: 128 MiB).
    static constexpr std::uint64_t maxMemoryBytes = std::uint64_t(128) << 20;

    /// Takes `file`, read from its present position.
    explicit BoundedDecoder(UniqueFd file);
    ~BoundedDecoder();
    BoundedDecoder(const BoundedDecoder&) = delete;
    BoundedDecoder& operator=(const BoundedDecoder&) = delete;

    /// Up to `capacity` bytes of the content into `buffer`: their count, 0 at the end, -1 when the file
    /// cannot be read, its compressed data is damaged or would need more memory than allowed; problem() then
    /// says why, and every later call fails too.
    [[nodiscard]] long long read(char* buffer, std::size_t capacity);
    /// Why read() failed; empty before.
    [[nodiscard]] const QString& problem() const { return m_problem; }
    /// Whether it failed because the data needs more memory than `maxMemoryBytes`.
    [[nodiscard]] bool exceededMemory() const { return m_exceededMemory; }

private:
    enum class Format { unknown, plain, xz, zstd };
    struct Codecs;

    bool fillInput();
    long long fail(QString problem, bool memory = false);
    bool start();
    long long readXz(char* buffer, std::size_t capacity);
    long long readZstd(char* buffer, std::size_t capacity);

    UniqueFd m_file;
    Format m_format = Format::unknown;
    std::vector<char> m_input;
    std::size_t m_inputStart = 0; ///< first byte of m_input not yet consumed
    std::size_t m_inputEnd = 0;   ///< end of the bytes read into m_input
    bool m_inputEnded = false;
    bool m_finished = false;
    std::unique_ptr<Codecs> m_codecs;
    QString m_problem;
    bool m_exceededMemory = false;
};

} // namespace hv
