/*
 * Reads and parses the kernel's mountinfo table, finds the mount id holding a path, and drops
 * mounts that later mounts hide. parse splits the text into lines and keeps only the lines
 * parseLine accepts, so a damaged line costs only itself. mountIdOf runs statx through a TimedCall
 * and asks for its result with a deadline two seconds ahead. visible keeps the table's order and
 * removes mounts that are shadowed or that sit below shadowed ones.
 */
#include "volumes/MountTable.h"

#include "base/Decimal.h"

#include "volumes/TimedCall.h"

#include <charconv>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <sys/stat.h>

namespace hv::MountTable {

namespace {

// The kernel writes space, tab, newline and backslash as \ooo in paths and sources.
std::string unescape(std::string_view field) {
    std::string out;
    out.reserve(field.size());
    for (size_t i = 0; i < field.size(); ++i) {
        const auto isOctal = [](char c) { return c >= '0' && c <= '7'; };
        if (field[i] == '\\' && i + 3 < field.size()) {
            if (isOctal(field[i + 1]) && isOctal(field[i + 2]) && isOctal(field[i + 3])) {
                // Three octal digits give the byte, so "\040" is 32, a space; values above 0377
                // and short or non-octal runs are copied literally.
                const int value = (field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0');
                if (value <= 0xFF) {
                    out.push_back(char(value));
                    i += 3;
                    continue;
                }
            }
        }
        out.push_back(field[i]);
    }
    return out;
}

template <class T>
bool parseNumber(std::string_view text, T& out) {
    const auto value = Decimal::parse<T>(text);
    // out is written only on success, so a failed parse leaves the field as it was.
    if (value) out = *value;
    return value.has_value();
}

std::optional<MountEntry> parseLine(std::string_view line) {
    std::vector<std::string_view> fields;
    size_t start = 0;
    // Splitting on single spaces keeps empty fields where spaces repeat; only empty optional
    // fields are dropped below.
    while (start <= line.size()) {
        const size_t space = line.find(' ', start);
        const size_t end = space == std::string_view::npos ? line.size() : space;
        fields.push_back(line.substr(start, end - start));
        if (space == std::string_view::npos) break;
        start = space + 1;
    }
    // id parent M:m root mountpoint options [optional...] - fstype source superoptions
    size_t separator = 6;
    // Optional fields run from index 6 up to the "-" separator, and exactly three fields (type,
    // source, superblock options) must follow it, or the line is rejected.
    while (separator < fields.size() && fields[separator] != "-")
        ++separator;
    if (separator + 4 != fields.size()) return std::nullopt;

    MountEntry e;
    const std::string_view device = fields[2];
    const size_t colon = device.find(':');
    if (colon == std::string_view::npos || !parseNumber(fields[0], e.mountId) ||
        !parseNumber(fields[1], e.parentId) || !parseNumber(device.substr(0, colon), e.major) ||
        !parseNumber(device.substr(colon + 1), e.minor))
        return std::nullopt;
    e.root = unescape(fields[3]);
    e.mountPoint = unescape(fields[4]);
    if (e.root.empty() || e.mountPoint.empty() || e.mountPoint[0] != '/') return std::nullopt;
    e.mountOptions = std::string(fields[5]);
    for (size_t i = 6; i < separator; ++i)
        if (!fields[i].empty()) e.optionalFields.emplace_back(fields[i]);
    e.fsType = std::string(fields[separator + 1]);
    e.source = unescape(fields[separator + 2]);
    e.superOptions = unescape(fields[separator + 3]);
    if (e.fsType.empty()) return std::nullopt;
    return e;
}

} // namespace

std::vector<MountEntry> parse(std::string_view text) {
    std::vector<MountEntry> entries;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        if (auto e = parseLine(text.substr(start, end - start))) entries.push_back(std::move(*e));
        // A final newline ends the loop without producing an empty line, and a missing one still
        // parses the last line.
        start = end + 1;
    }
    return entries;
}

std::optional<std::vector<MountEntry>> read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    // Only a failed open or a read error fails; an empty file gives an empty table.
    if (in.bad()) return std::nullopt;
    return parse(text.str());
}

std::optional<uint64_t> mountIdOf(const std::string& path) {
    TimedCall<std::optional<uint64_t>> call("statx:" + path, [path]() -> std::optional<uint64_t> {
        struct statx stx {};
        // AT_STATX_DONT_SYNC skips syncing attributes with a remote server; kernels without mount
        // ids leave STATX_MNT_ID out of stx_mask, which gives nothing.
        if (statx(AT_FDCWD, path.c_str(), AT_STATX_DONT_SYNC, STATX_MNT_ID, &stx) != 0) return std::nullopt;
        if (!(stx.stx_mask & STATX_MNT_ID)) return std::nullopt;
        return stx.stx_mnt_id;
    });
    // When get returns no value, the id is unknown, the same as after a failed statx.
    return call.get(std::chrono::steady_clock::now() + std::chrono::seconds(2)).value_or(std::nullopt);
}

std::vector<MountEntry> visible(const std::vector<MountEntry>& entries) {
    // For each mount point the last entry wins, so an earlier mount at the same path is covered:
    // two mounts on /mnt with ids 40 and 50 leave 40 hidden.
    std::map<std::string, size_t> lastAt;
    for (size_t i = 0; i < entries.size(); ++i)
        lastAt[entries[i].mountPoint] = i;
    std::set<uint64_t> hidden;
    for (size_t i = 0; i < entries.size(); ++i)
        if (lastAt[entries[i].mountPoint] != i) hidden.insert(entries[i].mountId);
    // Mounts below a covered mount are covered too; parents come before children in the table, but a
    // fixed point does not rely on that.
    for (bool grew = true; grew;) {
        grew = false;
        // A mount that is its own parent is skipped so it cannot hide itself; passes repeat until
        // one adds nothing, so hidden 40 hides its child 45 and then 45 hides its own children.
        for (const MountEntry& e : entries)
            if (!hidden.count(e.mountId) && hidden.count(e.parentId) && e.parentId != e.mountId)
                grew = hidden.insert(e.mountId).second || grew;
    }
    std::vector<MountEntry> out;
    for (const MountEntry& e : entries)
        if (!hidden.count(e.mountId)) out.push_back(e);
    return out;
}

} // namespace hv::MountTable
