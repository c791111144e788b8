#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

// Small file helpers the app's tests share.
namespace hvtest {

// Writes `data` to `path`, replacing what was there; false when it could not be written whole.
[[nodiscard]] inline bool writeFile(const QString& path, const QByteArray& data) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

// What `path` holds, or "(unreadable)" when it cannot be read, so a comparison fails with a readable value.
[[nodiscard]] inline QByteArray contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

} // namespace hvtest
