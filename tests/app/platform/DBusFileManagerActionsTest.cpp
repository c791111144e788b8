/*
 * Tests DBusFileManagerActions on a private D-Bus. With no org.freedesktop.FileManager1 service
 * present, it falls back to a callback that opens the first item's parent folder. When a fake file
 * manager registers, the paths reach it as file URLs instead. parentFolder, which computes that
 * fallback URL, is also checked on its own.
 */
#include "platform/linux/DBusFileManagerActions.h"
#include "fakes/EventWait.h"
#include "fakes/PrivateBus.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>

using hv::DBusFileManagerActions;
using hvtest::PrivateBus;

namespace {

// The file manager's side of the interface, recording what it is asked.
class FakeFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    // The URIs of the last call to each method, as the service received them.
    QStringList shown;
    QStringList properties;
    // Starts non-empty, so an empty startup id passed by the caller shows up as a change.
    QString startupId = "unset";

public slots:
    // Slot names match the interface's method names, since ExportAllSlots publishes them as they
    // are.
    void ShowItems(const QStringList& uris, const QString& startup) {
        shown = uris;
        startupId = startup;
    }
    void ShowItemProperties(const QStringList& uris, const QString&) { properties = uris; }
};

TEST(DBusFileManagerActions, AsksTheFileManagerAndFallsBackToTheFolder) {
    PrivateBus bus;
    if (!bus.isUp()) GTEST_SKIP() << "no dbus-daemon";
    QDBusConnection client = bus.connect("hv-client");
    ASSERT_TRUE(client.isConnected());
    std::vector<QUrl> opened;
    // The callback gets the folder to open whenever the file manager cannot be reached.
    DBusFileManagerActions actions(client, [&](const QUrl& folder) { opened.push_back(folder); });

    // No file manager on the bus: the folder of the first item opens.
    actions.showItems({"/srv/my files/a.txt", "/srv/b"});
    // The fallback comes only after the bus call fails, so events must be processed until it
    // arrives.
    ASSERT_TRUE(hvtest::processEventsUntil([&] { return !opened.empty(); }));
    // Only the first item's folder opens, with its space percent-encoded.
    EXPECT_EQ(opened[0], QUrl::fromEncoded("file:///srv/my%20files"));

    QDBusConnection service = bus.connect("hv-service");
    FakeFileManager fileManager;
    ASSERT_TRUE(service.registerObject("/org/freedesktop/FileManager1", &fileManager,
                                       QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(service.registerService("org.freedesktop.FileManager1"));

    opened.clear();
    actions.showItems({"/srv/my files/a.txt", "/srv/b"});
    actions.showItemProperties({std::string("/srv/caf\xC3\xA9")});
    // Waits on the later call, then checks the earlier one too.
    ASSERT_TRUE(hvtest::processEventsUntil([&] { return !fileManager.properties.isEmpty(); }));
    EXPECT_EQ(fileManager.shown, (QStringList{"file:///srv/my%20files/a.txt", "file:///srv/b"}));
    EXPECT_EQ(fileManager.startupId, "");
    EXPECT_EQ(fileManager.properties, QStringList{"file:///srv/caf%C3%A9"});
    EXPECT_TRUE(opened.empty());
}

// On a connection that was never made, the fallback runs at once, with no event processing needed.
TEST(DBusFileManagerActions, WithoutABusTheFolderOpensAtOnce) {
    std::vector<QUrl> opened;
    DBusFileManagerActions actions(QDBusConnection(QStringLiteral("hv-not-connected")),
                                   [&](const QUrl& folder) { opened.push_back(folder); });
    actions.showItemProperties({"/home/ann/x"});
    // An empty list opens nothing, so only the properties call is counted.
    actions.showItems({});
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], QUrl::fromEncoded("file:///home/ann"));
}

TEST(DBusFileManagerActions, ParentFolders) {
    // A trailing slash is ignored and the root is its own parent. Bytes in the parent are kept,
    // percent-encoded, while the last component is dropped whatever it holds.
    const std::pair<std::string, const char*> cases[] = {
        {"/a/b", "file:///a"}, {"/a/b/", "file:///a"},   {"/a", "file:///"},
        {"/", "file:///"},     {"/x/\xFF", "file:///x"}, {"/x\xFF/y", "file:///x%FF"},
    };
    for (const auto& [path, url] : cases)
        EXPECT_EQ(DBusFileManagerActions::parentFolder(path), QUrl::fromEncoded(url)) << path;
}

} // namespace

#include "DBusFileManagerActionsTest.moc"
