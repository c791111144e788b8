#include "services/PrivacyFilter.h"

#include "platform/HttpClient.h"

#include <QDir>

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

// "scheme://user:password@host": everything up to the last "@" before the path. A "@" later in the path
// or in a query is not user information.
const QRegularExpression& urlUserInfo() {
    static const QRegularExpression pattern(QStringLiteral(R"((\b[a-zA-Z][a-zA-Z0-9+.-]*://)[^\s/?#]*@)"));
    return pattern;
}

} // namespace

PrivacyFilter::PrivacyFilter(const QString& homePath, const QByteArray& secret)
    : m_secret(QString::fromUtf8(secret)) {
    const QString home = QDir::cleanPath(homePath);
    // Only the whole folder name: "/home/ann" must not turn "/home/anna" into "~a". Anything else may follow
    // ("/home/ann." at the end of a sentence, "/home/ann.bak"): better one "~" too many than a name too few.
    if (!homePath.isEmpty() && home != QLatin1String("/"))
        m_home = QRegularExpression(QRegularExpression::escape(home) + QStringLiteral("(?![\\w-])"),
                                    QRegularExpression::UseUnicodePropertiesOption);
}

QString PrivacyFilter::apply(const QString& text) const {
    QString result = withoutUrlQueries(text);
    result.replace(urlUserInfo(), QStringLiteral("\\1"));
    result.replace(mediaUserFolder(), QStringLiteral("\\1<user>"));
    if (!m_secret.isEmpty()) result.replace(m_secret, QStringLiteral("<redacted>"));
    if (m_home.isValid() && !m_home.pattern().isEmpty()) result.replace(m_home, QStringLiteral("~"));
    return result;
}

} // namespace hv
