#include "services/PrivacyFilter.h"

#include "platform/HttpClient.h"

#include <QDir>

namespace hv {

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
    if (!m_secret.isEmpty()) result.replace(m_secret, QStringLiteral("<redacted>"));
    if (m_home.isValid() && !m_home.pattern().isEmpty()) result.replace(m_home, QStringLiteral("~"));
    return result;
}

} // namespace hv
