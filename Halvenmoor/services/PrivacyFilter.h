#pragma once

#include <QByteArray>
#include <QRegularExpression>
#include <QString>

namespace hv {

/// Makes texts fit for a report or a log line: the user's home folder becomes "~", the user folder of a
/// removable-media path ("/media/<name>", "/run/media/<name>") becomes "<user>", the user name and password
/// of a URL go, URL queries and fragments go, and the API key is blanked wherever it appears. Immutable; any
/// thread.
class PrivacyFilter {
public:
    /// `homePath`: the user's home folder (ignored when empty or "/"); `secret`: a text that must never
    /// appear (ignored when empty).
    PrivacyFilter(const QString& homePath, const QByteArray& secret);

    [[nodiscard]] QString apply(const QString& text) const;

private:
    QRegularExpression m_home;
    QString m_secret;
};

} // namespace hv
