#include "services/PrivacyFilter.h"

#include "platform/HttpClient.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <algorithm>
#include <optional>
#include <unistd.h>
#include <vector>

namespace hv {

namespace {

// The text in [begin, end) is to be replaced by `with`.
struct Replacement {
    qsizetype begin = 0;
    qsizetype end = 0;
    QString with;
};

// udisks mounts removable media in a folder named after the user; any name there is someone's. The path must
// begin there ("/srv/media/x" is not one). The name's end is found in code (see mediaNameEnd): a lazy
// pattern that looks ahead at every step is quadratic on a long name.
const QRegularExpression& mediaUserFolder() {
    static const QRegularExpression pattern(QStringLiteral(R"((?<![\w.~/-])(?:/run)?/media/([^/\s"'<>]+))"),
                                            QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

// Punctuation that ends a sentence after the name stays ("cannot read /media/ann."); a name is never empty.
qsizetype mediaNameEnd(QStringView name) {
    qsizetype end = name.size();
    while (end > 1 && QStringView(u".,;:)").contains(name.at(end - 1)))
        --end;
    return end;
}

// What may follow the user information: a host name or an IPv6 literal, then an optional port.
const QRegularExpression& hostAndPort() {
    static const QRegularExpression pattern(
        QStringLiteral(R"(^(?:[\w.%-]+|\[[0-9A-Fa-f:.]+\])(?::[0-9]*)?$)"),
        QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

// A path where a word begins or right after a colon ("at:/x", "host:~/x"; but "scheme://" opens a host), or
// one in a file URL in any of its forms and cases: "/x", "~/x", "~ann/x", "file:///x", "file:/x",
// "FILE://localhost/x".
const QRegularExpression& pathWord() {
    static const QRegularExpression pattern(
        QStringLiteral(
            R"((?<![\w.~/-])(?!(?<=:)//)(?i:file://localhost(?=/)|file://|file:)?([~/][^\s"'<>]*))"),
        QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

bool isAuthorityEnd(QChar c) {
    return c == QLatin1Char('/') || c == QLatin1Char('?') || c == QLatin1Char('#');
}

// The last "@" in `word` that a host follows (up to the next "/", "?" or "#"), or -1. Each host is looked
// at once: one that holds another "@" is no host.
qsizetype lastAtBeforeHost(QStringView word) {
    qsizetype hostEnd = word.size();
    qsizetype nextAt = word.size();
    for (qsizetype i = word.size() - 1; i >= 0; --i) {
        if (isAuthorityEnd(word.at(i))) {
            hostEnd = i;
        } else if (word.at(i) == QLatin1Char('@')) {
            if (nextAt >= hostEnd && hostAndPort().match(word.mid(i + 1, hostEnd - i - 1)).hasMatch())
                return i;
            nextAt = i;
        }
    }
    return -1;
}

// Where the user information of the URL text after "scheme://" ends (the index of its "@"), or -1 when it
// has none; `lastHostAt` is lastAtBeforeHost of `rest`. Written by people, a password may hold "/", "?",
// "#" and "@" unencoded, so once "user:" opens the text with no port after the colon, the user information
// runs to the last "@" that a host follows; better a host hidden with it than part of a password kept.
// Otherwise the authority ends at the first "/", "?" or "#", and its user information at its last "@".
qsizetype userInfoEnd(QStringView rest, qsizetype lastHostAt) {
    qsizetype authorityEnd = 0;
    while (authorityEnd < rest.size() && !isAuthorityEnd(rest.at(authorityEnd)))
        ++authorityEnd;
    const QStringView authority = rest.left(authorityEnd);
    const qsizetype at = authority.lastIndexOf(QLatin1Char('@'));
    const qsizetype colon = authority.indexOf(QLatin1Char(':'));
    const bool opensWithUser =
        colon > 0 && (at < 0 || colon < at) && !authority.left(colon).contains(QLatin1Char('['));
    if (opensWithUser) {
        const QStringView afterColon = authority.mid(colon + 1);
        const bool port =
            std::all_of(afterColon.begin(), afterColon.end(), [](QChar c) { return c.isDigit(); });
        if (!port && lastHostAt > colon) return lastHostAt;
    }
    return at;
}

QString withoutUrlUserInfo(const QString& text) {
    QString result;
    qsizetype copied = 0;
    qsizetype wordEnd = -1;
    qsizetype lastHostAt = -1; // in the word that ends at wordEnd
    for (qsizetype from = urlSchemeEnd(text, 0); from >= 0; from = urlSchemeEnd(text, from)) {
        if (from > wordEnd) {
            wordEnd = from;
            while (wordEnd < text.size() && !text.at(wordEnd).isSpace())
                ++wordEnd;
            const qsizetype at = lastAtBeforeHost(QStringView(text).mid(from, wordEnd - from));
            lastHostAt = at < 0 ? -1 : from + at;
        }
        const qsizetype end = userInfoEnd(QStringView(text).mid(from, wordEnd - from),
                                          lastHostAt < from ? -1 : lastHostAt - from);
        if (end < 0) continue;
        result += QStringView(text).mid(copied, from - copied);
        copied = from + end + 1;
        from = copied;
    }
    if (copied == 0) return text;
    result += QStringView(text).mid(copied);
    return result;
}

// The text with every replacement made; a replacement that overlaps one before it is dropped.
QString replaced(QStringView text, QList<Replacement> replacements) {
    if (replacements.isEmpty()) return text.toString();
    std::stable_sort(replacements.begin(), replacements.end(),
                     [](const Replacement& a, const Replacement& b) { return a.begin < b.begin; });
    QString result;
    qsizetype copied = 0;
    for (const Replacement& r : replacements) {
        if (r.begin < copied) continue;
        result += text.mid(copied, r.begin - copied);
        result += r.with;
        copied = r.end;
    }
    result += text.mid(copied);
    return result;
}

// Removable-media user folders and the home folder (`home`, when valid) in `text`, as replacements at
// `offset` onwards.
void findUserFolders(QStringView text, qsizetype offset, const QRegularExpression& home,
                     QList<Replacement>& found) {
    const qsizetype first = found.size();
    QRegularExpressionMatchIterator media = mediaUserFolder().globalMatch(text);
    while (media.hasNext()) {
        const QRegularExpressionMatch match = media.next();
        const qsizetype begin = match.capturedStart(1);
        const qsizetype end = begin + mediaNameEnd(match.capturedView(1));
        found.append({offset + begin, offset + end, QStringLiteral("<user>")});
    }
    if (home.pattern().isEmpty()) return;
    const qsizetype last = found.size();
    // A media folder's user name is hidden first: a home that overlaps it ("/media//home/ann", the folder
    // "home" in "/media") is no home.
    qsizetype next = first;
    QRegularExpressionMatchIterator homes = home.globalMatch(text);
    while (homes.hasNext()) {
        const QRegularExpressionMatch match = homes.next();
        const qsizetype begin = offset + match.capturedStart();
        const qsizetype end = offset + match.capturedEnd();
        while (next < last && found[next].end <= begin)
            ++next;
        if (next < last && found[next].begin < end) continue;
        found.append({begin, end, QStringLiteral("~")});
    }
}

QString withoutUserFolders(const QString& text, const QRegularExpression& home) {
    QList<Replacement> found;
    findUserFolders(text, 0, home, found);
    return replaced(text, std::move(found));
}

int hexValue(QChar c) {
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9') return u - u'0';
    if (u >= u'a' && u <= u'f') return u - u'a' + 10;
    if (u >= u'A' && u <= u'F') return u - u'A' + 10;
    return -1;
}

// The byte of "%XX" at `at`, or -1.
int percentByte(QStringView text, qsizetype at) {
    if (at + 2 >= text.size() || text.at(at) != QLatin1Char('%')) return -1;
    const int high = hexValue(text.at(at + 1));
    const int low = hexValue(text.at(at + 2));
    return high < 0 || low < 0 ? -1 : high * 16 + low;
}

// Whether `path` is as QDir::cleanPath would write it, but for a closing "/": no empty, "." or ".."
// folder names.
bool isCleanPath(QStringView path) {
    qsizetype nameStart = 0;
    for (qsizetype at = 0; at <= path.size(); ++at) {
        if (at < path.size() && path.at(at) != QLatin1Char('/')) continue;
        const QStringView name = path.mid(nameStart, at - nameStart);
        const bool inside = nameStart > 0 && at < path.size();
        if ((name.isEmpty() && inside) || name == QLatin1String(".") || name == QLatin1String(".."))
            return false;
        nameStart = at + 1;
    }
    return true;
}

// The code unit of the four hex digits at `at`, or -1.
int hexUnit(QStringView text, qsizetype at) {
    if (at + 4 > text.size()) return -1;
    int unit = 0;
    for (qsizetype i = at; i < at + 4; ++i) {
        const int digit = hexValue(text.at(i));
        if (digit < 0) return -1;
        unit = unit * 16 + digit;
    }
    return unit;
}

// A JSON escape at `at`: its character and length, or no length.
std::pair<char32_t, qsizetype> escapeAt(QStringView text, qsizetype at) {
    if (at + 1 >= text.size() || text.at(at) != QLatin1Char('\\')) return {0, 0};
    switch (text.at(at + 1).unicode()) {
    case u'/':
        return {U'/', 2};
    case u'\\':
        return {U'\\', 2};
    case u'"':
        return {U'"', 2};
    case u'b':
        return {U'\b', 2};
    case u'f':
        return {U'\f', 2};
    case u'n':
        return {U'\n', 2};
    case u'r':
        return {U'\r', 2};
    case u't':
        return {U'\t', 2};
    case u'u':
        break;
    default:
        return {0, 0};
    }
    const int unit = hexUnit(text, at + 2);
    if (unit < 0) return {0, 0};
    if (!QChar::isSurrogate(char32_t(unit))) return {char32_t(unit), 6};
    // A character beyond the first plane is a pair of escapes; half of one is no character.
    const int low = text.mid(at + 6, 2) == QStringView(u"\\u") ? hexUnit(text, at + 8) : -1;
    if (!QChar::isHighSurrogate(char32_t(unit)) || low < 0 || !QChar::isLowSurrogate(char32_t(low)))
        return {0, 0};
    return {QChar::surrogateToUcs4(char16_t(unit), char16_t(low)), 12};
}

// The character at `at` once decoded and how much of the text it takes: a JSON escape, or percent-encoded
// UTF-8. No length when the text there is plain already.
std::pair<char32_t, qsizetype> plainAt(QStringView original, qsizetype at) {
    if (original.at(at) == QLatin1Char('\\')) return escapeAt(original, at);
    const int first = percentByte(original, at);
    if (first < 0) return {0, 0};
    const auto [length, least] = first < 0x80                     ? std::pair{1, 0x0}
                                 : first >= 0xc2 && first <= 0xdf ? std::pair{2, 0x80}
                                 : first >= 0xe0 && first <= 0xef ? std::pair{3, 0x800}
                                 : first >= 0xf0 && first <= 0xf4 ? std::pair{4, 0x10000}
                                                                  : std::pair{0, 0};
    if (length == 0) return {0, 0};
    char32_t character = length == 1 ? char32_t(first) : char32_t(first & (0x7f >> length));
    for (int n = 1; n < length; ++n) {
        const int byte = percentByte(original, at + 3 * n);
        if (byte < 0 || (byte & 0xc0) != 0x80) return {0, 0};
        character = character << 6 | char32_t(byte & 0x3f);
    }
    // Overlong forms, surrogates and what lies past Unicode are no character.
    if (character < char32_t(least) || (character >= 0xd800 && character <= 0xdfff) || character > 0x10ffff)
        return {0, 0};
    return {character, 3 * length};
}

// The code point at `at` and how many units it takes (a lone surrogate stands for itself).
std::pair<char32_t, qsizetype> codePointAt(QStringView text, qsizetype at) {
    const QChar unit = text.at(at);
    if (unit.isHighSurrogate() && at + 1 < text.size() && text.at(at + 1).isLowSurrogate())
        return {QChar::surrogateToUcs4(unit, text.at(at + 1)), 2};
    return {unit.unicode(), 1};
}

// A text encoded twice ("%252F", "\\u002F" in a JSON string inside another) is decoded as often, up to
// this many times: each round costs a reading of the text.
constexpr int maxDecodingRounds = 4;

// A text in its plain spellings: decoded once, twice, ... (see plainAt) until nothing more decodes, and for
// each unit of each spelling the span of the original that it stands for, so that what is found in a plain
// spelling is replaced in the original, which is otherwise kept as written.
class PlainSpelling {
public:
    explicit PlainSpelling(const QString& original) {
        m_rounds.push_back({original, {}});
        for (int round = 0; round < maxDecodingRounds; ++round) {
            std::optional<Round> next = decodedOnce(m_rounds.back());
            if (!next) break;
            m_rounds.push_back(std::move(*next));
        }
        if (std::optional<Round> composed = composedForm(m_rounds.back()))
            m_rounds.push_back(std::move(*composed));
        m_plain = int(m_rounds.size()) - 1;
        if (std::optional<Round> cleaned = cleanedForm(m_rounds.back()))
            m_rounds.push_back(std::move(*cleaned));
    }

    /// The original (0) and each round of decoding, the plainest (composed) after them, and last the
    /// plainest with its paths cleaned, where cleaning changes it.
    [[nodiscard]] int rounds() const { return m_plain + 1; }
    [[nodiscard]] const QString& text(int round) const { return m_rounds[size_t(round)].text; }
    [[nodiscard]] const QString& text() const { return m_rounds[size_t(m_plain)].text; }
    [[nodiscard]] int cleanedRound() const { return int(m_rounds.size()) - 1; }

    // The original span of the units [from, to) of a round's text (the plainest by default), with what
    // replaces it.
    [[nodiscard]] Replacement replacement(qsizetype from, qsizetype to, QString with, int round = -1) const {
        const Round& r = m_rounds[size_t(round < 0 ? m_plain : round)];
        return {r.span(from).first, r.span(to - 1).second, std::move(with)};
    }

private:
    struct Round {
        QString text;
        std::vector<std::pair<qsizetype, qsizetype>> spans; ///< each unit's original span; empty: its own

        [[nodiscard]] std::pair<qsizetype, qsizetype> span(qsizetype at) const {
            return spans.empty() ? std::pair{at, at + 1} : spans[size_t(at)];
        }
    };

    static std::optional<Round> decodedOnce(const Round& from) {
        const QString& text = from.text;
        if (!text.contains(QLatin1Char('%')) && !text.contains(QLatin1Char('\\'))) return std::nullopt;
        Round next;
        next.text.reserve(text.size());
        next.spans.reserve(size_t(text.size()));
        bool decoded = false;
        for (qsizetype at = 0; at < text.size();) {
            const auto [character, length] = plainAt(text, at);
            if (length == 0) {
                next.text += text.at(at);
                next.spans.push_back(from.span(at));
                ++at;
                continue;
            }
            decoded = true;
            const std::pair span{from.span(at).first, from.span(at + length - 1).second};
            for (const QChar unit : QChar::fromUcs4(character)) {
                next.text += unit;
                next.spans.push_back(span);
            }
            at += length;
        }
        if (!decoded) return std::nullopt;
        return next;
    }

    // The text with its characters composed (NFC), so that a name written partly composed and partly
    // decomposed reads as one spelling. Characters compose only within a run of one and the combining marks
    // (or Hangul vowel and trailing jamo) after it: each run is composed alone and stands for its whole span.
    // Nothing when there is nothing to compose.
    static std::optional<Round> composedForm(const Round& from) {
        const QString& text = from.text;
        const auto composes = [](QChar c) { return c.unicode() >= 0x300; };
        if (std::none_of(text.begin(), text.end(), composes)) return std::nullopt;
        Round next;
        next.text.reserve(text.size());
        next.spans.reserve(size_t(text.size()));
        for (qsizetype at = 0; at < text.size();) {
            qsizetype end = at + codePointAt(text, at).second;
            while (end < text.size()) {
                const auto [c, length] = codePointAt(text, end);
                const bool jamo = (c >= 0x1161 && c <= 0x1175) || (c >= 0x11a8 && c <= 0x11c2);
                if (QChar::combiningClass(c) == 0 && !jamo) break;
                end += length;
            }
            const QStringView run = QStringView(text).mid(at, end - at);
            const QString composed = std::any_of(run.begin(), run.end(), composes)
                                         ? run.toString().normalized(QString::NormalizationForm_C)
                                         : run.toString();
            const std::pair span{from.span(at).first, from.span(end - 1).second};
            for (const QChar unit : composed) {
                next.text += unit;
                next.spans.push_back(span);
            }
            at = end;
        }
        if (next.text == text) return std::nullopt;
        return next;
    }

    // The text with the paths in each word written as the kernel reads them: a run of "/" as one, no "."
    // names, and a ".." taking the name before it ("-I/home//ann/x", "x/home/./ann", "-L/home/x/../ann"), so
    // that the home is found in any spelling wherever it stands in a word. After "scheme:" the "//" opens a
    // host, which is no folder ("https://home//ann" is the host "home"): it stands as two NULs, which no
    // pattern reads as a path, and a ".." never takes the host. Each unit stands for its span, a "/" for the
    // run of them it replaces. Nothing when it changes nothing.
    static std::optional<Round> cleanedForm(const Round& from) {
        const QString& text = from.text;
        const auto endsWord = [](QChar c) { return c.isSpace() || QStringView(u"\"'<>").contains(c); };
        const auto isSlash = [&](qsizetype at) { return text.at(at) == QLatin1Char('/'); };
        Round next;
        next.text.reserve(text.size());
        next.spans.reserve(size_t(text.size()));
        const auto put = [&](QChar unit, std::pair<qsizetype, qsizetype> span) {
            next.text += unit;
            next.spans.push_back(span);
        };
        const auto copy = [&](qsizetype begin, qsizetype end) {
            for (qsizetype at = begin; at < end; ++at)
                put(text.at(at), from.span(at));
        };
        qsizetype wordStart = 0;
        std::vector<qsizetype> names; // where each name of the word that a ".." may take begins
        std::optional<std::pair<qsizetype, qsizetype>> run; // the "/" run not yet written, as a span
        const auto putRun = [&] {
            if (run) put(QLatin1Char('/'), *run);
            run.reset();
        };
        for (qsizetype at = 0; at < text.size();) {
            if (endsWord(text.at(at))) {
                putRun();
                copy(at, at + 1);
                wordStart = next.text.size();
                names.clear();
                ++at;
                continue;
            }
            if (isSlash(at)) {
                qsizetype end = at;
                while (end < text.size() && isSlash(end))
                    ++end;
                if (!run && end - at >= 2 && next.text.size() > wordStart &&
                    next.text.back() == QLatin1Char(':')) {
                    put(QChar(0), from.span(at));
                    put(QChar(0), from.span(at + 1));
                    names.clear();
                    at += 2;
                    if (at < end) continue; // no host: the path's run follows
                    qsizetype hostEnd = at;
                    while (hostEnd < text.size() && !isSlash(hostEnd) && !endsWord(text.at(hostEnd)))
                        ++hostEnd;
                    copy(at, hostEnd);
                    at = hostEnd;
                    continue;
                }
                const std::pair span{from.span(at).first, from.span(end - 1).second};
                run = run ? std::pair{run->first, span.second} : span;
                at = end;
                continue;
            }
            qsizetype end = at;
            while (end < text.size() && !isSlash(end) && !endsWord(text.at(end)))
                ++end;
            const QStringView name = QStringView(text).mid(at, end - at);
            if (name == QLatin1String(".") && (run || next.text.size() > wordStart)) {
                // Its run stays pending and takes in the next one.
            } else if (name == QLatin1String("..") && !names.empty()) {
                next.text.truncate(names.back());
                next.spans.resize(size_t(names.back()));
                names.pop_back();
                run.reset();
            } else {
                if (name != QLatin1String("..")) names.push_back(next.text.size());
                putRun();
                copy(at, end);
            }
            at = end;
        }
        putRun();
        if (next.text == text) return std::nullopt;
        return next;
    }

    std::vector<Round> m_rounds;
    int m_plain = 0; ///< the composed round
};

// What may be part of a user name after "~": letters in any script and plane (with their combining marks, as
// a decomposed name has them), digits, "_", "-", "." and "$". Anything else ends the name ("(~ann)",
// "~ann,").
bool isUserNameCharacter(char32_t c) {
    return QChar::isLetterOrNumber(c) || QChar::isMark(c) || c == U'_' || c == U'-' || c == U'.' || c == U'$';
}

// The end of the user name that begins at `from` (see isUserNameCharacter).
qsizetype userNameEnd(QStringView token, qsizetype from) {
    while (from < token.size()) {
        const auto [c, length] = codePointAt(token, from);
        if (!isUserNameCharacter(c)) break;
        from += length;
    }
    return from;
}

QString caseFolded(QStringView text) {
    QString folded(text.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i)
        folded[i] = text.at(i).toCaseFolded();
    return folded;
}

// Each ancestor of `path` (clean, absolute), nearest first, "/" last.
QStringList ancestorsOf(const QString& path) {
    QStringList ancestors;
    for (qsizetype slash = path.lastIndexOf(QLatin1Char('/')); slash >= 0;
         slash = slash == 0 ? -1 : path.lastIndexOf(QLatin1Char('/'), slash - 1))
        ancestors.append(slash == 0 ? QStringLiteral("/") : path.left(slash));
    return ancestors;
}

// The links in `folder` and the clean paths their texts name. Only the link texts are read: following a
// link (to an automounted share, say) could wait on a server.
QList<std::pair<QString, QString>> linksIn(const QString& folder) {
    QList<std::pair<QString, QString>> links;
    QDirIterator entries(folder, QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
    while (entries.hasNext()) {
        entries.next();
        if (!entries.fileInfo().isSymLink()) continue;
        const QString link = entries.filePath();
        QByteArray target(4096, Qt::Uninitialized);
        const ssize_t size = ::readlink(QFile::encodeName(link).constData(), target.data(), target.size());
        if (size <= 0 || size >= target.size()) continue;
        target.resize(size);
        links.append({link, QDir::cleanPath(QDir(folder).absoluteFilePath(QFile::decodeName(target)))});
    }
    return links;
}

bool isSameOrAbove(const QString& folder, const QString& path) {
    return path == folder || folder == QLatin1String("/") ||
           (path.startsWith(folder) && path.at(folder.size()) == QLatin1Char('/'));
}

// Every spelling of the home: as given, its real path, and through links in the folders above one of
// those ("/home/ann" when "/home" links to "/var/home" and the home is "/var/home/ann").
QStringList homeSpellings(const QString& home) {
    QStringList spellings{home};
    const QString real = QFileInfo(home).canonicalFilePath();
    if (!real.isEmpty() && real != QLatin1String("/")) spellings.append(real);
    QHash<QString, QList<std::pair<QString, QString>>> linksByFolder;
    // Links may lead through links; a few rounds find any layout a system sets up.
    for (int round = 0; round < 3; ++round) {
        const QStringList known = spellings;
        for (const QString& spelling : known) {
            for (const QString& folder : ancestorsOf(spelling)) {
                if (!linksByFolder.contains(folder)) linksByFolder.insert(folder, linksIn(folder));
                for (const auto& [link, target] : linksByFolder.value(folder))
                    for (const QString& other : known)
                        if (isSameOrAbove(target, other) && target != QLatin1String("/"))
                            spellings.append(link + other.mid(target.size()));
            }
        }
        spellings.removeDuplicates();
        if (spellings.size() == known.size()) break;
    }
    return spellings;
}

} // namespace

PrivacyFilter::PrivacyFilter(const QString& homePath, const QByteArray& secret) {
    const QString home = QDir::cleanPath(homePath);
    if (!homePath.isEmpty() && home != QLatin1String("/")) {
        m_homes = homeSpellings(home);
        // "~ann" names the home of the user whose home folder is named so; a link's name is no user's.
        const QString real = QFileInfo(home).canonicalFilePath();
        const QString named = real.isEmpty() ? home : real;
        m_userName =
            named.mid(named.lastIndexOf(QLatin1Char('/')) + 1).normalized(QString::NormalizationForm_C);
        // A name with accents may come composed or decomposed, whichever way the home is written.
        QStringList alternatives;
        for (const QString& spelling : m_homes)
            for (const QString& form : {spelling, spelling.normalized(QString::NormalizationForm_C),
                                        spelling.normalized(QString::NormalizationForm_D)})
                alternatives.append(QRegularExpression::escape(form));
        alternatives.removeDuplicates();
        // The longest first: one spelling may begin another.
        std::sort(alternatives.begin(), alternatives.end(),
                  [](const QString& a, const QString& b) { return a.size() > b.size(); });
        // Only the whole folder name: "/home/ann" must not turn "/home/anna" into "~a". Anything else may
        // follow ("/home/ann." at the end of a sentence, "/home/ann.bak"): better one "~" too many than a
        // name too few.
        m_home =
            QRegularExpression(QStringLiteral("(?:%1)(?![\\w-])").arg(alternatives.join(QLatin1Char('|'))),
                               QRegularExpression::UseUnicodePropertiesOption);
    }
    if (!secret.isEmpty()) m_secret = caseFolded(QString::fromUtf8(secret));
}

QString PrivacyFilter::withoutSecret(const QString& text) const {
    if (m_secret.isEmpty()) return text;
    // As written and in every round of decoding: a secret may itself hold what looks like an encoding.
    const PlainSpelling plain(text);
    QList<Replacement> found;
    for (int round = 0; round < plain.rounds(); ++round) {
        const QString folded = caseFolded(plain.text(round));
        for (qsizetype at = folded.indexOf(m_secret); at >= 0;
             at = folded.indexOf(m_secret, at + m_secret.size()))
            found.append(plain.replacement(at, at + m_secret.size(), {}, round));
    }
    if (found.isEmpty()) return text;
    // Overlapping finds make one blank.
    std::sort(found.begin(), found.end(),
              [](const Replacement& a, const Replacement& b) { return a.begin < b.begin; });
    QList<Replacement> merged;
    for (const Replacement& r : found) {
        if (!merged.isEmpty() && r.begin < merged.last().end)
            merged.last().end = std::max(merged.last().end, r.end);
        else
            merged.append({r.begin, r.end, QStringLiteral("<redacted>")});
    }
    return replaced(text, std::move(merged));
}

bool PrivacyFilter::isUserName(QStringView name) const {
    return name.toString().normalized(QString::NormalizationForm_C) == m_userName;
}

QString PrivacyFilter::withoutPrivatePaths(const QString& text) const {
    const PlainSpelling plain(text);
    QList<Replacement> found;
    QRegularExpressionMatchIterator words = pathWord().globalMatch(plain.text());
    while (words.hasNext()) {
        const QRegularExpressionMatch word = words.next();
        const qsizetype begin = word.capturedStart(1);
        const qsizetype end = word.capturedEnd(1);
        const QStringView token = word.capturedView(1);
        qsizetype tildeEnd = 0; // "~" or "~ann"
        if (token.startsWith(QLatin1Char('~'))) {
            if (m_homes.isEmpty()) continue;
            tildeEnd = userNameEnd(token, 1);
            if (tildeEnd > 1 && !isUserName(token.mid(1, tildeEnd - 1))) {
                // "~ann." ends a sentence.
                while (tildeEnd > 1 && token.at(tildeEnd - 1) == QLatin1Char('.'))
                    --tildeEnd;
                if (tildeEnd == 1 || !isUserName(token.mid(1, tildeEnd - 1))) continue;
            }
            // The home alone, as in "(~ann)" or "~ann,": no path follows.
            if (tildeEnd < token.size() && token.at(tildeEnd) != QLatin1Char('/')) {
                if (tildeEnd > 1)
                    found.append(plain.replacement(begin, begin + tildeEnd, QStringLiteral("~")));
                continue;
            }
        }
        // "//home//ann", "/home/./ann" or "~/../ann" name the same folders as their clean spelling, which
        // is what the patterns know; such a path is rewritten where its clean spelling has something to hide.
        if (!isCleanPath(token.mid(tildeEnd))) {
            const QString clean = QDir::cleanPath(
                tildeEnd > 0 ? m_homes.first() + token.mid(tildeEnd).toString() : token.toString());
            const QString hidden = withoutUserFolders(clean, m_home);
            if (hidden != clean) found.append(plain.replacement(begin, end, hidden));
            continue;
        }
        // A clean path keeps its spelling but for the names it holds, which the search below finds; only
        // after "file://" does a media folder begin where the search does not see a path begin.
        if (tildeEnd > 1) found.append(plain.replacement(begin, begin + tildeEnd, QStringLiteral("~")));
        if (word.capturedStart(0) == begin) continue;
        QList<Replacement> inWord;
        findUserFolders(token, begin, m_home, inWord);
        for (const Replacement& r : inWord)
            found.append(plain.replacement(r.begin, r.end, r.with));
    }
    // Everywhere, clean paths included, and where no path word begins ("x=/home/ann", "at:/media/ann").
    QList<Replacement> elsewhere;
    findUserFolders(plain.text(), 0, m_home, elsewhere);
    for (const Replacement& r : elsewhere)
        found.append(plain.replacement(r.begin, r.end, r.with));
    // And in unclean spellings there ("-I/home//ann", "x/home/./ann/y", "sftp://host//home//ann").
    if (const int cleaned = plain.cleanedRound(); cleaned >= plain.rounds()) {
        QList<Replacement> unclean;
        findUserFolders(plain.text(cleaned), 0, m_home, unclean);
        for (const Replacement& r : unclean)
            found.append(plain.replacement(r.begin, r.end, r.with, cleaned));
    }
    // "~ann" inside a word ("x~ann/y", "http://host/~ann/x"), where no path word begins.
    if (!m_homes.isEmpty()) {
        const QString& plainText = plain.text();
        for (qsizetype at = plainText.indexOf(QLatin1Char('~')); at >= 0;
             at = plainText.indexOf(QLatin1Char('~'), at + 1)) {
            qsizetype nameEnd = userNameEnd(plainText, at + 1);
            if (nameEnd == at + 1) continue;
            if (!isUserName(QStringView(plainText).mid(at + 1, nameEnd - at - 1))) {
                // "~ann." ends a sentence.
                while (nameEnd > at + 1 && plainText.at(nameEnd - 1) == QLatin1Char('.'))
                    --nameEnd;
                if (nameEnd == at + 1 || !isUserName(QStringView(plainText).mid(at + 1, nameEnd - at - 1)))
                    continue;
            }
            found.append(plain.replacement(at, nameEnd, QStringLiteral("~")));
        }
    }
    return replaced(text, std::move(found));
}

QString PrivacyFilter::apply(const QString& text) const {
    return withoutPrivatePaths(withoutUrlQueries(withoutUrlUserInfo(withoutSecret(text))));
}

} // namespace hv
