#pragma once

#include "platform/FileManagerActions.h"

#include <QDBusConnection>
#include <QObject>
#include <QUrl>
#include <functional>

namespace hv {

/// The freedesktop.org file-manager interface (org.freedesktop.FileManager1 on the session bus:
/// ShowItems, ShowItemProperties). When the call fails (no such service, an error reply, no bus), the
/// folder holding the first item is opened with the desktop's default handler instead.
class DBusFileManagerActions final : public QObject, public FileManagerActions {
    Q_OBJECT
public:
    /// Opens a folder URL when the file manager cannot be asked.
    using FolderOpener = std::function<void(const QUrl& folder)>;

    /// The session bus, with QDesktopServices::openUrl as the fallback.
    DBusFileManagerActions();
    DBusFileManagerActions(QDBusConnection bus, FolderOpener opener);

    void showItems(const std::vector<std::string>& paths) override;
    void showItemProperties(const std::vector<std::string>& paths) override;

    /// "file://" URLs of the paths, bytes percent-encoded.
    [[nodiscard]] static QStringList fileUrls(const std::vector<std::string>& paths);
    /// The folder that holds `path` ("/" for "/" itself).
    [[nodiscard]] static QUrl parentFolder(const std::string& path);

private:
    void call(const QString& method, const std::vector<std::string>& paths);

    QDBusConnection m_bus;
    FolderOpener m_opener;
};

} // namespace hv
