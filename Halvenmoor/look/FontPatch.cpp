/*
 * Rewrites a font's contextual-alternates substitutions in a copy of its bytes so that they can no
 * longer show one character as another. keepCharacters finds the GSUB and cmap tables through the
 * table directory and builds a glyph-to-characters map from cmap. It parses GSUB's feature and
 * lookup lists into Substitutions and collects every lookup reachable from calt and from all other
 * features. Single substitutions of the other features extend the map to glyphs cmap does not
 * name. Then, in lookups used only by calt, character-changing single substitutions are undone and
 * ligature sets emptied in the copy. Reads go through Table, whose bounds check throws Malformed,
 * which becomes no result.
 */
#include "look/FontPatch.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <map>
#include <set>
#include <unordered_map>
#include <vector>

namespace FontPatch {

namespace {

// A font whose structure does not hold together: it is used as it is.
struct Malformed {};

using Glyph = uint16_t;
using Tag = uint32_t;

// Packs four ASCII characters big-endian into one 32-bit value, the first character in the top
// byte, so that tag("GSUB") equals what u32 reads from a tag field of the font.
constexpr Tag tag(const char (&s)[5]) {
    return Tag(uint8_t(s[0])) << 24 | Tag(uint8_t(s[1])) << 16 | Tag(uint8_t(s[2])) << 8 | Tag(uint8_t(s[3]));
}

// Lookup types as stored in a GSUB lookup table; each subtable of an extension lookup wraps a
// subtable of another type at a 32-bit offset.
constexpr uint16_t kSingle = 1;
constexpr uint16_t kLigature = 4;
constexpr uint16_t kContext = 5;
constexpr uint16_t kChainContext = 6;
constexpr uint16_t kExtension = 7;
// More glyphs than a face can have (its glyph ids are 16-bit): a coverage or map that claims more is broken.
constexpr size_t kMaxGlyphs = 0x10000;

// Big-endian reads inside one table of the font; a read outside it is a malformed font.
class Table {
public:
    // Offset is checked against the size before the subtraction, so offset plus length cannot
    // overflow. The table keeps a reference to `font`, so it must not outlive that byte array.
    Table(const QByteArray& font, size_t offset, size_t length) : m_font(font), m_begin(offset) {
        if (offset > size_t(font.size()) || length > size_t(font.size()) - offset) throw Malformed{};
        m_end = offset + length;
    }
    // `at` is an absolute position in the font, not one relative to the table's start; the high
    // byte comes first.
    [[nodiscard]] uint16_t u16(size_t at) const {
        check(at, 2);
        return uint16_t(byte(at) << 8 | byte(at + 1));
    }
    // All four bytes are checked up front, then the value is built from two 16-bit reads.
    [[nodiscard]] uint32_t u32(size_t at) const {
        check(at, 4);
        return uint32_t(u16(at)) << 16 | u16(at + 2);
    }
    // An offset from `base` read at `at`, as a position in the font.
    [[nodiscard]] size_t at16(size_t base, size_t at) const { return base + u16(at); }
    [[nodiscard]] size_t begin() const { return m_begin; }
    // Throws unless the `n` bytes from `at` all lie inside the table. Comparing `n` with m_end -
    // at only after at <= m_end is known keeps the subtraction from wrapping; for example at =
    // m_end - 1 with n = 2 fails.
    void check(size_t at, size_t n) const {
        if (at < m_begin || at > m_end || n > m_end - at) throw Malformed{};
    }

private:
    // Called only after check has passed for the same bytes, so the index is always inside the
    // array.
    [[nodiscard]] unsigned byte(size_t at) const { return uint8_t(m_font[qsizetype(at)]); }
    const QByteArray& m_font;
    size_t m_begin;
    size_t m_end;
};

// The directory starts at byte 12 with one 16-byte record per table: tag, checksum, offset,
// length. Every record is bounds-checked, even after the wanted tag is found, so one table
// pointing outside the file rejects the whole font.
std::optional<Table> findTable(const QByteArray& font, Tag wanted) {
    const Table whole(font, 0, size_t(font.size()));
    const uint32_t version = whole.u32(0);
    // TrueType outlines, CFF outlines, or the old Apple TrueType tag; a collection is not one face.
    if (version != 0x00010000 && version != tag("OTTO") && version != tag("true")) throw Malformed{};
    // The number of tables sits at offset 4, after the 32-bit version.
    const uint16_t count = whole.u16(4);
    std::optional<Table> found;
    for (uint16_t i = 0; i < count; ++i) {
        const size_t record = 12 + 16 * size_t(i);
        // Every table lies inside the file, or the file is not whole (cut short, or no font).
        const Table table(font, whole.u32(record + 8), whole.u32(record + 12));
        // If a tag appears twice, emplace replaces the earlier match, so the last record wins.
        if (whole.u32(record) == wanted) found.emplace(table);
    }
    return found;
}

// Glyph to characters, from the character map's Unicode subtable.
using CharacterMap = std::unordered_map<Glyph, std::vector<char32_t>>;

// Takes the first Unicode subtable of format 12, else the first of format 4; with neither the map
// is empty. A glyph may gather several characters, and glyph 0 is never entered.
CharacterMap readCharacterMap(const Table& cmap) {
    const size_t base = cmap.begin();
    // Encoding records start at offset 4, eight bytes each: platform, encoding, and a 32-bit
    // offset from the start of cmap.
    const uint16_t count = cmap.u16(base + 2);
    // The full repertoire first, then the basic plane.
    std::optional<size_t> full;
    std::optional<size_t> basic;
    for (uint16_t i = 0; i < count; ++i) {
        const size_t record = base + 4 + 8 * size_t(i);
        const uint16_t platform = cmap.u16(record);
        const uint16_t encoding = cmap.u16(record + 2);
        const size_t at = base + cmap.u32(record + 4);
        const uint16_t format = cmap.u16(at);
        // Platform 0 is Unicode; on platform 3, encoding 1 is the basic plane and encoding 10 the
        // full repertoire.
        const bool unicode = platform == 0 || (platform == 3 && (encoding == 1 || encoding == 10));
        if (unicode && format == 12 && !full) full = at;
        if (unicode && format == 4 && !basic) basic = at;
    }
    CharacterMap map;
    size_t entries = 0;
    // Entries are capped at the number of code points, so a format 12 subtable with overlapping or
    // repeated groups cannot grow the map without bound.
    const auto add = [&](char32_t c, Glyph g) {
        if (g == 0) return;
        if (++entries > 0x110000) throw Malformed{};
        map[g].push_back(c);
    };
    if (full) {
        // Format 12 holds its group count at offset 12 and groups of 12 bytes from offset 16:
        // first code, last code, first glyph. The glyph advances with the code: a group 0x41 to
        // 0x43 starting at glyph 36 gives A 36, B 37, C 38.
        const uint32_t groups = cmap.u32(*full + 12);
        for (uint32_t i = 0; i < groups; ++i) {
            const size_t group = *full + 16 + 12 * size_t(i);
            const uint32_t first = cmap.u32(group);
            const uint32_t last = cmap.u32(group + 4);
            const uint32_t glyph = cmap.u32(group + 8);
            // Capping `last` at the highest code point also lets the loop below end, since c can
            // then never wrap past `last`.
            if (last < first || last > 0x10FFFF) throw Malformed{};
            for (uint32_t c = first; c <= last; ++c)
                add(char32_t(c), Glyph(glyph + (c - first)));
        }
        return map;
    }
    if (!basic) return map;
    const size_t at = *basic;
    // Format 4 stores twice the segment count at offset 6; then come the end codes at 14, a
    // two-byte pad, the start codes, the deltas and the range offsets. With 4 segments they begin
    // at at+14, at+24, at+32 and at+40.
    const size_t segments = cmap.u16(at + 6) / 2;
    const size_t ends = at + 14;
    const size_t starts = ends + 2 * segments + 2;
    const size_t deltas = starts + 2 * segments;
    const size_t rangeOffsets = deltas + 2 * segments;
    for (size_t s = 0; s < segments; ++s) {
        const uint16_t last = cmap.u16(ends + 2 * s);
        const uint16_t first = cmap.u16(starts + 2 * s);
        const uint16_t delta = cmap.u16(deltas + 2 * s);
        const uint16_t rangeOffset = cmap.u16(rangeOffsets + 2 * s);
        // Code point 0xFFFF is never read, which also skips the closing segment of the format.
        for (uint32_t c = first; c <= last && c != 0xFFFF; ++c) {
            Glyph g = 0;
            // The delta is added modulo 65536 by the cast: code 0x41 with delta 0xFFE3 gives glyph
            // 36.
            if (rangeOffset == 0) {
                g = Glyph(c + delta);
            } else {
                // A range offset counts from its own slot in the array: the glyph sits that many
                // bytes past the slot, two more per code past `first`. A zero found there means no
                // glyph, so no delta is added to it.
                g = cmap.u16(rangeOffsets + 2 * s + rangeOffset + 2 * (c - first));
                if (g != 0) g = Glyph(g + delta);
            }
            add(char32_t(c), g);
        }
    }
    return map;
}

// The substitution table's features and lookups.
class Substitutions {
public:
    // Accepts only major version 1 and reads the 16-bit offsets of the feature list at 6 and the
    // lookup list at 8. The script list is not read: every feature record counts, whatever script
    // uses it. Feature records are six bytes, tag and offset; records sharing a tag are merged
    // into one list, and each index is checked against the lookup count.
    explicit Substitutions(const Table& gsub) : m_t(gsub) {
        const size_t base = gsub.begin();
        if (gsub.u16(base) != 1) throw Malformed{};
        const size_t features = gsub.at16(base, base + 6);
        m_lookupList = gsub.at16(base, base + 8);
        m_lookupCount = gsub.u16(m_lookupList);
        const uint16_t featureCount = gsub.u16(features);
        for (uint16_t i = 0; i < featureCount; ++i) {
            const size_t record = features + 2 + 6 * size_t(i);
            const Tag t = gsub.u32(record);
            const size_t feature = gsub.at16(features, record + 4);
            const uint16_t count = gsub.u16(feature + 2);
            std::vector<uint16_t>& lookups = m_features[t];
            for (uint16_t k = 0; k < count; ++k)
                lookups.push_back(lookupIndex(gsub.u16(feature + 4 + 2 * size_t(k))));
        }
    }

    [[nodiscard]] const std::map<Tag, std::vector<uint16_t>>& features() const { return m_features; }

    // The position of lookup `index`.
    [[nodiscard]] size_t lookup(uint16_t index) const {
        // Lookup offsets follow the count at lookupList + 2 and count from the lookup list.
        return m_t.at16(m_lookupList, m_lookupList + 2 + 2 * size_t(lookupIndex(index)));
    }

    // `type` is the resolved type, never an extension; `at` is an absolute position in the font.
    struct Subtable {
        uint16_t type;
        size_t at;
    };
    // A lookup's subtables with their type, an extension's resolved to what it wraps.
    [[nodiscard]] std::vector<Subtable> subtables(uint16_t index) const {
        // A lookup holds its type at 0, flags at 2, subtable count at 4, and subtable offsets from
        // 6, relative to the lookup.
        const size_t at = lookup(index);
        const uint16_t type = m_t.u16(at);
        const uint16_t count = m_t.u16(at + 4);
        std::vector<Subtable> out;
        for (uint16_t i = 0; i < count; ++i) {
            size_t sub = m_t.at16(at, at + 6 + 2 * size_t(i));
            uint16_t subType = type;
            // An extension subtable holds the wrapped type at 2 and a 32-bit offset at 4 from
            // itself; an extension wrapping another extension is rejected.
            if (type == kExtension) {
                subType = m_t.u16(sub + 2);
                sub += m_t.u32(sub + 4);
                if (subType == kExtension) throw Malformed{};
            }
            out.push_back({subType, sub});
        }
        return out;
    }

    // Every lookup `roots` apply, also through the rules of contextual lookups.
    [[nodiscard]] std::set<uint16_t> reachable(const std::vector<uint16_t>& roots) const {
        // Breadth-first over nested lookups; `seen` is also the visited set, so lookups that name
        // each other in a cycle end the walk. The result includes the roots.
        std::set<uint16_t> seen(roots.begin(), roots.end());
        std::deque<uint16_t> todo(roots.begin(), roots.end());
        while (!todo.empty()) {
            const uint16_t index = todo.front();
            todo.pop_front();
            for (const Subtable& sub : subtables(index))
                for (const uint16_t nested : nestedLookups(sub))
                    if (seen.insert(nested).second) todo.push_back(nested);
        }
        return seen;
    }

    // The glyphs of a coverage table, in coverage order.
    [[nodiscard]] std::vector<Glyph> coverage(size_t at) const {
        // The result is indexed by coverage index, the order in which single substitutions list
        // their substitutes.
        std::vector<Glyph> glyphs;
        const uint16_t format = m_t.u16(at);
        const uint16_t count = m_t.u16(at + 2);
        // Format 1 is a plain glyph array.
        if (format == 1) {
            for (uint16_t i = 0; i < count; ++i)
                glyphs.push_back(m_t.u16(at + 4 + 2 * size_t(i)));
            return glyphs;
        }
        if (format != 2) throw Malformed{};
        // Format 2 holds ranges of six bytes: first glyph, last glyph, coverage index of the
        // first. A range 10 to 12 at index 3 fills positions 3 to 5 with 10, 11, 12; positions no
        // range fills stay glyph 0.
        for (uint16_t i = 0; i < count; ++i) {
            const size_t range = at + 4 + 6 * size_t(i);
            const uint16_t first = m_t.u16(range);
            const uint16_t last = m_t.u16(range + 2);
            const uint16_t index = m_t.u16(range + 4);
            // The bound keeps the vector at most 65536 entries, however large the claimed index.
            if (last < first || size_t(index) + (last - first) >= kMaxGlyphs) throw Malformed{};
            if (glyphs.size() < size_t(index) + (last - first) + 1)
                glyphs.resize(size_t(index) + (last - first) + 1);
            for (uint32_t g = first; g <= last; ++g)
                glyphs[index + (g - first)] = Glyph(g);
        }
        return glyphs;
    }

    [[nodiscard]] const Table& table() const { return m_t; }

private:
    // Every lookup index read from the font passes here, so lookup() never reads past the lookup
    // list.
    [[nodiscard]] uint16_t lookupIndex(uint16_t index) const {
        if (index >= m_lookupCount) throw Malformed{};
        return index;
    }

    // The lookups named by `count` substitution records at `at`.
    void records(size_t at, uint16_t count, std::vector<uint16_t>& out) const {
        for (uint16_t k = 0; k < count; ++k)
            out.push_back(lookupIndex(m_t.u16(at + 4 * size_t(k) + 2)));
    }

    // A rule of a contextual lookup of format 1 or 2: its input, then its records.
    void contextRule(size_t rule, std::vector<uint16_t>& out) const {
        // A rule holds its input glyph count, its record count, then one glyph fewer than the
        // count, since the first is matched by coverage or class. With 3 glyphs the records begin
        // at rule + 8.
        const uint16_t glyphs = m_t.u16(rule);
        if (glyphs == 0) throw Malformed{};
        records(rule + 4 + 2 * (size_t(glyphs) - 1), m_t.u16(rule + 2), out);
    }

    // A rule of a chained contextual lookup of format 1 or 2: backtrack, input, lookahead, then records.
    void chainRule(size_t rule, std::vector<uint16_t>& out) const {
        // Walks over the backtrack count and glyphs, the input count and one glyph fewer than it,
        // the lookahead count and glyphs, to the record count. With backtrack 1, input 2 and
        // lookahead 0, the record count sits at rule + 10 and the records at rule + 12.
        size_t at = rule + 2 + 2 * size_t(m_t.u16(rule));
        const uint16_t input = m_t.u16(at);
        if (input == 0) throw Malformed{};
        at += 2 + 2 * (size_t(input) - 1);
        at += 2 + 2 * size_t(m_t.u16(at));
        records(at + 2, m_t.u16(at), out);
    }

    // Rule sets at `sets` (`count` offsets from `base`, none where 0), each a list of rules.
    template <typename Rule>
    void ruleSets(size_t base, size_t sets, uint16_t count, Rule rule) const {
        // A null offset is a glyph or class with no rules. Rule offsets count from their rule set.
        for (uint16_t s = 0; s < count; ++s) {
            if (m_t.u16(sets + 2 * size_t(s)) == 0) continue;
            const size_t set = m_t.at16(base, sets + 2 * size_t(s));
            const uint16_t rules = m_t.u16(set);
            for (uint16_t r = 0; r < rules; ++r)
                rule(m_t.at16(set, set + 2 + 2 * size_t(r)));
        }
    }

    // Only contextual and chained contextual subtables name other lookups; other types give an
    // empty list. Context format 1 keeps its set count at 4 and offsets from 6; format 2 adds a
    // class definition, moving them to 6 and 8; format 3 keeps its glyph count at 2, record count
    // at 4, coverage offsets from 6, then records.
    [[nodiscard]] std::vector<uint16_t> nestedLookups(const Subtable& sub) const {
        std::vector<uint16_t> out;
        const size_t at = sub.at;
        if (sub.type != kContext && sub.type != kChainContext) return out;
        const uint16_t format = m_t.u16(at);
        const auto context = [&](size_t rule) { contextRule(rule, out); };
        const auto chain = [&](size_t rule) { chainRule(rule, out); };
        if (sub.type == kContext) {
            if (format == 1)
                ruleSets(at, at + 6, m_t.u16(at + 4), context);
            else if (format == 2)
                ruleSets(at, at + 8, m_t.u16(at + 6), context);
            else if (format == 3)
                records(at + 6 + 2 * size_t(m_t.u16(at + 2)), m_t.u16(at + 4), out);
            else
                throw Malformed{};
            return out;
        }
        // Chained format 2 has coverage and three class definitions at 2 to 8, so its set count is
        // at 10 and the sets from 12.
        if (format == 1) {
            ruleSets(at, at + 6, m_t.u16(at + 4), chain);
        } else if (format == 2) {
            ruleSets(at, at + 12, m_t.u16(at + 10), chain);
        } else if (format == 3) {
            // Steps over the backtrack coverage offsets to the input count, then over the input
            // and lookahead offsets to the record count.
            size_t p = at + 4 + 2 * size_t(m_t.u16(at + 2));
            p += 2 + 2 * size_t(m_t.u16(p));
            p += 2 + 2 * size_t(m_t.u16(p));
            records(p + 2, m_t.u16(p), out);
        } else {
            throw Malformed{};
        }
        return out;
    }

    // Held by reference: the Table object passed in must outlive this object.
    const Table& m_t;
    size_t m_lookupList = 0;
    uint16_t m_lookupCount = 0;
    std::map<Tag, std::vector<uint16_t>> m_features;
};

// Writes big-endian; each caller reads a 16-bit value through Table at the same position first, so
// the position lies inside the array.
void put16(QByteArray& out, size_t at, uint16_t value) {
    out[qsizetype(at)] = char(value >> 8);
    out[qsizetype(at + 1)] = char(value & 0xFF);
}

} // namespace

// All reads go to `font` and all writes to `patched`, so offsets read after a write still see the
// unchanged tables.
std::optional<QByteArray> keepCharacters(const QByteArray& font) {
    try {
        const std::optional<Table> gsubTable = findTable(font, tag("GSUB"));
        const std::optional<Table> cmapTable = findTable(font, tag("cmap"));
        if (!gsubTable || !cmapTable) return std::nullopt;
        const Substitutions gsub(*gsubTable);
        const Table& t = gsub.table();
        const CharacterMap nominal = readCharacterMap(*cmapTable);

        std::vector<uint16_t> contextualRoots;
        std::vector<uint16_t> otherRoots;
        // Lookups of calt and of every other feature go into separate root lists; a lookup found
        // from both is left alone below.
        for (const auto& [featureTag, lookups] : gsub.features()) {
            std::vector<uint16_t>& roots = featureTag == tag("calt") ? contextualRoots : otherRoots;
            roots.insert(roots.end(), lookups.begin(), lookups.end());
        }
        if (contextualRoots.empty()) return std::nullopt;
        const std::set<uint16_t> contextual = gsub.reachable(contextualRoots);
        const std::set<uint16_t> other = gsub.reachable(otherRoots);

        // The forms other features give a character: a glyph the map does not name stands for the
        // characters of the glyphs substituted by it.
        CharacterMap forms;
        // Covers format 1, a 16-bit delta at 4, and format 2, a substitute count at 4 with the
        // substitutes from 6. A coverage index past that count gives glyph 0 and is skipped. Only
        // glyphs cmap names lend their characters, and only to glyphs it does not name: if cmap
        // gives a glyph U+00D7 and another feature turns it into an unnamed glyph g, g stands for
        // U+00D7; a form of g gains nothing.
        for (const uint16_t index : other)
            for (const Substitutions::Subtable& sub : gsub.subtables(index)) {
                if (sub.type != kSingle) continue;
                const std::vector<Glyph> covered = gsub.coverage(t.at16(sub.at, sub.at + 2));
                const uint16_t format = t.u16(sub.at);
                for (size_t k = 0; k < covered.size(); ++k) {
                    const Glyph into = format == 1 ? Glyph(covered[k] + t.u16(sub.at + 4))
                                                   : (k < t.u16(sub.at + 4) ? t.u16(sub.at + 6 + 2 * k) : 0);
                    const auto from = nominal.find(covered[k]);
                    if (into == 0 || nominal.contains(into) || from == nominal.end()) continue;
                    std::vector<char32_t>& chars = forms[into];
                    for (const char32_t c : from->second)
                        if (std::find(chars.begin(), chars.end(), c) == chars.end()) chars.push_back(c);
                }
            }
        // The character map comes first; a glyph only gets its forms entry when cmap has none.
        const auto charactersOf = [&](Glyph g) -> const std::vector<char32_t>* {
            if (const auto it = nominal.find(g); it != nominal.end()) return &it->second;
            if (const auto it = forms.find(g); it != forms.end()) return &it->second;
            return nullptr;
        };
        // Only where both glyphs are known to stand for characters, and for none in common.
        const auto changesCharacter = [&](Glyph from, Glyph into) {
            const std::vector<char32_t>* a = charactersOf(from);
            const std::vector<char32_t>* b = charactersOf(into);
            if (!a || !b) return false;
            return std::none_of(a->begin(), a->end(),
                                [&](char32_t c) { return std::find(b->begin(), b->end(), c) != b->end(); });
        };

        // The copy shares its data with `font` until the first write detaches it, so the Table
        // objects go on reading the unchanged bytes.
        QByteArray patched = font;
        bool changed = false;
        for (const uint16_t index : contextual) {
            if (other.contains(index)) continue;
            for (const Substitutions::Subtable& sub : gsub.subtables(index)) {
                if (sub.type == kLigature) {
                    // Emptied, subtable by subtable: each keeps its coverage but has no ligature to form.
                    const uint16_t sets = t.u16(sub.at + 4);
                    for (uint16_t s = 0; s < sets; ++s) {
                        const size_t set = t.at16(sub.at, sub.at + 6 + 2 * size_t(s));
                        // A set that already has no ligature is left as it is and does not count
                        // as a change.
                        if (t.u16(set) == 0) continue;
                        put16(patched, set, 0);
                        changed = true;
                    }
                    continue;
                }
                if (sub.type != kSingle) continue;
                const std::vector<Glyph> covered = gsub.coverage(t.at16(sub.at, sub.at + 2));
                // Format 1 applies one delta to every covered glyph, so one glyph that would
                // change character sets it to 0 and every covered glyph then maps to itself: delta
                // 5 turning glyph 20 into glyph 25 of another character becomes delta 0.
                if (t.u16(sub.at) == 1) {
                    const uint16_t delta = t.u16(sub.at + 4);
                    if (std::any_of(covered.begin(), covered.end(),
                                    [&](Glyph g) { return changesCharacter(g, Glyph(g + delta)); })) {
                        put16(patched, sub.at + 4, 0);
                        changed = true;
                    }
                    continue;
                }
                // Format 2 is undone glyph by glyph: a substitute that changes character is
                // replaced by its own covered glyph, the others keep their alternate form.
                const uint16_t count = t.u16(sub.at + 4);
                for (size_t k = 0; k < covered.size() && k < count; ++k) {
                    const size_t at = sub.at + 6 + 2 * k;
                    if (!changesCharacter(covered[k], t.u16(at))) continue;
                    put16(patched, at, covered[k]);
                    changed = true;
                }
            }
        }
        // No result when nothing changed, so the caller keeps the original bytes.
        if (!changed) return std::nullopt;
        return patched;
    } catch (const Malformed&) {
        return std::nullopt;
    }
}

} // namespace FontPatch
