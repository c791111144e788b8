#pragma once

#include <QByteArray>
#include <QRegularExpression>
#include <QString>

namespace hv {

/// Makes texts fit for a report or a log line: the user's home folder becomes "~", the user folder of a
/// removable-media path ("/media/<name>", "/run/media/<name>") becomes "<user>", the user name and password
/// of a URL go, URL queries and fragments go, and the API key is blanked wherever it appears, in any case and
/// percent-encoded too. Paths are matched by their clean spelling ("//home//ann", "/home/./ann"), so another
/// way of writing them hides nothing. Immutable; any thread.
class PrivacyFilter {
public:
    /// `homePath`: the user's home folder (ignored when empty or "/"); `secret`: a text that must never
    /// appear (ignored when empty).
    PrivacyFilter(const QString& homePath, const QByteArray& secret);

    [[nodiscard]] QString apply(const QString& text) const;

private:
    // Removable-media user folders and the home folder replaced wherever they appear.
    [[nodiscard]] QString withoutUserFolders(const QString& text) const;
    // Paths whose clean spelling holds a user folder, replaced by that spelling with the folder hidden.
    [[nodiscard]] QString withNormalPaths(const QString& text) const;

    QString m_homePath; ///< clean; empty when ignored
    QRegularExpression m_home;
    QRegularExpression m_secret;
};

} // namespace hv
