/*
 * Asks the session bus's FileManager1 service to show items or their properties. When there is no
 * bus connection, or the call comes back with an error, it opens the folder that holds the first
 * item instead. Both public actions go through call(), which builds the item URLs with fileUrls()
 * and the fallback with parentFolder(). The call is asynchronous: a watcher owned by this object
 * reports the reply later on the event loop, so the fallback may open well after showItems() has
 * returned.
 */
#include "platform/linux/DBusFileManagerActions.h"

#include "platform/Log.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>

namespace hv {

DBusFileManagerActions::DBusFileManagerActions()
    : DBusFileManagerActions(QDBusConnection::sessionBus(),
                             [](const QUrl& folder) { QDesktopServices::openUrl(folder); }) {}

DBusFileManagerActions::DBusFileManagerActions(QDBusConnection bus, FolderOpener opener)
    : m_bus(std::move(bus)), m_opener(std::move(opener)) {}

void DBusFileManagerActions::showItems(const std::vector<std::string>& paths) {
    call(QStringLiteral("ShowItems"), paths);
}

void DBusFileManagerActions::showItemProperties(const std::vector<std::string>& paths) {
    call(QStringLiteral("ShowItemProperties"), paths);
}

QStringList DBusFileManagerActions::fileUrls(const std::vector<std::string>& paths) {
    QStringList urls;
    for (const std::string& path : paths)
        urls.append(QString::fromLatin1("file://" + QByteArray::fromStdString(path).toPercentEncoding("/")));
    return urls;
}

QUrl DBusFileManagerActions::parentFolder(const std::string& path) {
    std::string folder = path;
    // Trailing slashes go first, so "/home/x/" gives "/home" rather than "/home/x"; the size check
    // keeps "/" itself.
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    const size_t slash = folder.find_last_of('/');
    // With no slash, or only the leading one as in "/etc", the holding folder is the root.
    folder = slash == std::string::npos || slash == 0 ? std::string("/") : folder.substr(0, slash);
    return QUrl::fromEncoded("file://" + QByteArray::fromStdString(folder).toPercentEncoding("/"));
}

void DBusFileManagerActions::call(const QString& method, const std::vector<std::string>& paths) {
    if (paths.empty()) return;
    const QUrl fallback = parentFolder(paths.front());
    if (!m_bus.isConnected()) {
        m_opener(fallback);
        return;
    }
    QDBusMessage message = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), method);
    // The second argument, the startup id, is left empty.
    message << fileUrls(paths) << QString();
    // Parented to this object, so watchers still pending are deleted with it; a finished watcher
    // deletes itself below.
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(message), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, fallback, method](QDBusPendingCallWatcher* w) {
                const QDBusPendingReply<> reply = *w;
                if (reply.isError()) {
                    hvLog("file-manager", method.toStdString() + " failed (" +
                                              reply.error().name().toStdString() + "); opening the folder");
                    m_opener(fallback);
                }
                w->deleteLater();
            });
}

} // namespace hv
