/*
 * Reads the id file, keeping any trimmed text that QUuid parses, and otherwise makes a random id,
 * returned without braces.
 */
#include "services/InstallationId.h"

#include "services/PrivateFiles.h"

#include <QUuid>

namespace hv::InstallationId {

QString obtain(const QString& path, QString* error) {
    if (const std::optional<QByteArray> stored = PrivateFiles::read(path, 256)) {
        const QUuid id = QUuid::fromString(QString::fromLatin1(stored->trimmed()));
        if (!id.isNull()) return id.toString(QUuid::WithoutBraces);
    }
    const QString made = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // A new id is returned only once it is stored, so later calls read back the same one.
    if (!PrivateFiles::write(path, made.toLatin1() + '\n')) {
        if (error) *error = QStringLiteral("the installation id cannot be stored");
        return {};
    }
    return made;
}

} // namespace hv::InstallationId
