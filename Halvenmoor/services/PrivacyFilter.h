#pragma once

#include <QByteArray>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

namespace hv {

/// Makes texts fit for a report or a log line: the user's home folder becomes "~", the user folder of a
/// removable-media path ("/media/<name>", "/run/media/<name>") becomes "<user>", the user name and password
/// of a URL go, URL queries and fragments go, and the API key is blanked wherever it appears, in any case and
/// percent-encoded too.
///
/// Names are looked for in a plain spelling of the text: percent-encoded bytes and JSON escapes decoded
/// ("%61lice", "/home%2Fann", "\/", "\u00f6"), again where a text was encoded twice ("%252F", up to a few
/// rounds), paths cleaned ("//home//ann", "/home/./ann", "/home/x/../ann") wherever they stand in a word
/// ("-I/home//ann", "x/home/./ann") and after a URL's host ("sftp://host//home//ann"), file URLs in all
/// their forms ("file:///x", "file:/x", "file://localhost/x"), "~" and "~ann" read as the home ("~ann" inside
/// a word too: "x~ann/y", "http://host/~ann"; the name ends at the first character no user name holds:
/// "(~ann)", "~ann."); names compare composed or decomposed alike; the home is known by
/// every spelling (as given, its real path, and through links in the folders above it). The key is looked
/// for as written and in every round of decoding. The rest of the text is kept as it was written. The time
/// taken grows in step with the text's length. Immutable; any thread.
class PrivacyFilter {
public:
    /// `homePath`: the user's home folder (ignored when empty or "/"; its spellings are looked up on disk
    /// once, here); `secret`: a text that must never appear (ignored when empty).
    PrivacyFilter(const QString& homePath, const QByteArray& secret);

    [[nodiscard]] QString apply(const QString& text) const;

private:
    [[nodiscard]] QString withoutSecret(const QString& text) const;
    [[nodiscard]] QString withoutPrivatePaths(const QString& text) const;
    /// Whether `name` (after "~") is the user's, composed or decomposed alike.
    [[nodiscard]] bool isUserName(QStringView name) const;

    QStringList m_homes;       ///< clean spellings of the home, the given one first; empty when ignored
    QString m_userName;        ///< what may follow "~" to name the home ("~ann"), composed (NFC)
    QRegularExpression m_home; ///< any spelling of the home as a whole folder name; none when ignored
    QString m_secret;          ///< case-folded; empty when ignored
};

} // namespace hv
