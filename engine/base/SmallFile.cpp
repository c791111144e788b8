/*
 * Reads at most 4096 bytes of a file, drops trailing line breaks, blanks and NULs and then leading
 * blanks, and readNumber hands that text to Decimal::parse.
 */
#include "base/SmallFile.h"

#include "base/Decimal.h"

#include <fstream>

namespace hv::SmallFile {

std::optional<std::string> readTrimmed(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text(4096, '\0');
    in.read(text.data(), std::streamsize(text.size()));
    // gcount is the number of bytes actually read, so the buffer shrinks to the file's length when
    // the file is short.
    text.resize(size_t(in.gcount()));
    while (!text.empty() &&
           (text.back() == '\n' || text.back() == ' ' || text.back() == '\t' || text.back() == '\0'))
        text.pop_back();
    size_t lead = 0;
    while (lead < text.size() && (text[lead] == ' ' || text[lead] == '\t'))
        ++lead;
    return text.substr(lead);
}

std::optional<uint64_t> readNumber(const std::filesystem::path& file) {
    const auto text = readTrimmed(file);
    if (!text) return std::nullopt;
    return Decimal::parse<uint64_t>(*text);
}

} // namespace hv::SmallFile
