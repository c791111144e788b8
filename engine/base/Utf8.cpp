/*
 * Checks UTF-8 by the lead byte's continuation count and the allowed range of the first
 * continuation byte; decodeLossy copies each well-formed sequence and puts one U+FFFD for each
 * ill-formed subpart, while isValid stops at the first.
 */
#include "base/Utf8.h"

namespace hv::Utf8 {

namespace {

constexpr std::string_view replacement = "\xEF\xBF\xBD";

// Length of the well-formed sequence at `i`, or 0 with `bad` set to the maximal ill-formed subpart's length.
size_t sequenceLength(std::string_view s, size_t i, size_t& bad) {
    const auto at = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = at(i);
    bad = 1;
    if (c < 0x80) return 1;
    size_t need;
    // For E0, ED, F0 and F4 the first continuation byte's range is narrowed to exclude overlong
    // forms, surrogates and values above U+10FFFF; later continuation bytes use 80..BF.
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF)
        need = 1;
    else if (c == 0xE0)
        need = 2, lo = 0xA0;
    else if (c == 0xED)
        need = 2, hi = 0x9F;
    else if (c >= 0xE1 && c <= 0xEF)
        need = 2;
    else if (c == 0xF0)
        need = 3, lo = 0x90;
    else if (c == 0xF4)
        need = 3, hi = 0x8F;
    else if (c >= 0xF1 && c <= 0xF3)
        need = 3;
    else
        return 0;
    for (size_t k = 1; k <= need; ++k) {
        if (i + k >= s.size()) return 0;
        const unsigned char t = at(i + k);
        if (t < lo || t > hi) return 0;
        lo = 0x80, hi = 0xBF;
        // bad is the lead byte plus the continuations accepted so far: with E2 82 41, bad is 2, so
        // 41 is read again as a sequence of its own.
        bad = k + 1;
    }
    return need + 1;
}

} // namespace

std::string decodeLossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    size_t i = 0;
    while (i < bytes.size()) {
        size_t bad;
        if (const size_t n = sequenceLength(bytes, i, bad)) {
            out.append(bytes.substr(i, n));
            i += n;
        } else {
            out.append(replacement);
            i += bad;
        }
    }
    return out;
}

bool isValid(std::string_view bytes) {
    for (size_t i = 0; i < bytes.size();) {
        size_t bad;
        const size_t n = sequenceLength(bytes, i, bad);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

} // namespace hv::Utf8
