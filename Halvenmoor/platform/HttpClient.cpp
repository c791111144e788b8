#include "platform/HttpClient.h"

#include <QRegularExpression>

namespace hv {

QString withoutUrlQueries(const QString& text) {
    // Scheme, authority and path are kept; everything from the first '?' or '#' to the next blank goes.
    static const QRegularExpression query(QStringLiteral(R"((\b[a-zA-Z][a-zA-Z0-9+.-]*://[^\s?#]*)[?#]\S*)"));
    QString result = text;
    result.replace(query, QStringLiteral("\\1"));
    return result;
}

} // namespace hv
