#include "services/PrivacyFilter.h"

#include "platform/HttpClient.h"

#include <QDir>
#include <algorithm>

namespace hv {

namespace {

// udisks mounts removable media in a folder named after the user; any name there is someone's. The path must
// begin there ("/srv/media/x" is not one); punctuation that ends a sentence after the name stays.
const QRegularExpression& mediaUserFolder() {
    static const QRegularExpression pattern(
        QStringLiteral(R"((?<![\w.~/-])((?:/run)?/media/)[^/\s"'<>]+?(?=[.,;:)]*(?:[/\s"'<>]|$)))"),
        QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

const QRegularExpression& urlScheme() {
    static const QRegularExpression pattern(QStringLiteral(R"(\b[a-zA-Z][a-zA-Z0-9+.-]*://)"));
    return pattern;
}

// What may follow the user information: a host name or an IPv6 literal, then an optional port.
const QRegularExpression& hostAndPort() {
    static const QRegularExpression pattern(
        QStringLiteral(R"(^(?:[\w.%-]+|\[[0-9A-Fa-f:.]+\])(?::[0-9]*)?$)"),
        QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

// A path where a word begins, or one in a file URL: "/x", "~/x", "file:///x".
const QRegularExpression& pathWord() {
    static const QRegularExpression pattern(
        QStringLiteral(R"((?<![\w.~/:-])(file://)?((?:~(?=/|$)|/)[^\s"'<>]*))"),
        QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

// Where the user information of the URL text after "scheme://" ends (the index of its "@"), or -1 when it
// has none. Written by people, a password may hold "/", "?", "#" and "@" unencoded, so once "user:" opens
// the text with no port after the colon, the user information runs to the last "@" that a host follows;
// better a host hidden with it than part of a password kept. Otherwise the authority ends at the first "/",
// "?" or "#", and its user information at its last "@".
qsizetype userInfoEnd(QStringView rest) {
    qsizetype authorityEnd = 0;
    while (authorityEnd < rest.size() && !QStringView(u"/?#").contains(rest.at(authorityEnd)))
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
        if (!port) {
            for (qsizetype i = rest.lastIndexOf(QLatin1Char('@')); i > colon;
                 i = rest.lastIndexOf(QLatin1Char('@'), i - 1)) {
                qsizetype hostEnd = i + 1;
                while (hostEnd < rest.size() && !QStringView(u"/?#").contains(rest.at(hostEnd)))
                    ++hostEnd;
                if (hostAndPort().match(rest.mid(i + 1, hostEnd - i - 1).toString()).hasMatch()) return i;
            }
        }
    }
    return at;
}

QString withoutUrlUserInfo(const QString& text) {
    QString result = text;
    qsizetype from = 0;
    for (QRegularExpressionMatch scheme = urlScheme().match(result, from); scheme.hasMatch();
         scheme = urlScheme().match(result, from)) {
        from = scheme.capturedEnd();
        qsizetype wordEnd = from;
        while (wordEnd < result.size() && !result.at(wordEnd).isSpace())
            ++wordEnd;
        const qsizetype end = userInfoEnd(QStringView(result).mid(from, wordEnd - from));
        if (end >= 0) result.remove(from, end + 1);
    }
    return result;
}

// Every character of `secret` as itself in any case or percent-encoded, so that the text matches wherever
// the secret was written into a URL or a header in another form.
QRegularExpression anySpelling(const QString& secret) {
    QString pattern;
    for (const QChar c : secret) {
        QString encoded;
        for (const char byte : QString(c).toUtf8())
            encoded += QStringLiteral("%%1").arg(static_cast<uchar>(byte), 2, 16, QLatin1Char('0'));
        pattern += QStringLiteral("(?:%1|%2)").arg(QRegularExpression::escape(QString(c)), encoded);
    }
    return QRegularExpression(pattern, QRegularExpression::CaseInsensitiveOption |
                                           QRegularExpression::UseUnicodePropertiesOption);
}

} // namespace

PrivacyFilter::PrivacyFilter(const QString& homePath, const QByteArray& secret) {
    const QString home = QDir::cleanPath(homePath);
    // Only the whole folder name: "/home/ann" must not turn "/home/anna" into "~a". Anything else may follow
    // ("/home/ann." at the end of a sentence, "/home/ann.bak"): better one "~" too many than a name too few.
    if (!homePath.isEmpty() && home != QLatin1String("/")) {
        m_homePath = home;
        m_home = QRegularExpression(QRegularExpression::escape(home) + QStringLiteral("(?![\\w-])"),
                                    QRegularExpression::UseUnicodePropertiesOption);
    }
    if (!secret.isEmpty()) m_secret = anySpelling(QString::fromUtf8(secret));
}

QString PrivacyFilter::withoutUserFolders(const QString& text) const {
    QString result = text;
    result.replace(mediaUserFolder(), QStringLiteral("\\1<user>"));
    if (!m_homePath.isEmpty()) result.replace(m_home, QStringLiteral("~"));
    return result;
}

QString PrivacyFilter::withNormalPaths(const QString& text) const {
    // "//home//ann", "/home/./ann" or "~/../ann" name the same folders as their clean spelling, which the
    // patterns know; a path is only rewritten where its clean spelling has something to hide.
    QString result;
    qsizetype copied = 0;
    QRegularExpressionMatchIterator words = pathWord().globalMatch(text);
    while (words.hasNext()) {
        const QRegularExpressionMatch word = words.next();
        QString path = word.captured(2);
        if (path.startsWith(QLatin1Char('~'))) {
            if (m_homePath.isEmpty()) continue;
            path = m_homePath + path.mid(1);
        }
        const QString clean = QDir::cleanPath(path);
        const QString hidden = withoutUserFolders(clean);
        if (hidden == clean) continue;
        result += QStringView(text).mid(copied, word.capturedStart(2) - copied);
        result += hidden;
        copied = word.capturedEnd(2);
    }
    result += QStringView(text).mid(copied);
    return result;
}

QString PrivacyFilter::apply(const QString& text) const {
    QString result = text;
    if (m_secret.isValid() && !m_secret.pattern().isEmpty())
        result.replace(m_secret, QStringLiteral("<redacted>"));
    result = withoutUrlQueries(withoutUrlUserInfo(result));
    return withoutUserFolders(withNormalPaths(result));
}

} // namespace hv
