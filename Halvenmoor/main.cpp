#include "kit/AppStyle.h"
#include "look/Appearance.h"
#include "look/PortalColorScheme.h"
#include "model/AppModel.h"
#include "model/Translation.h"
#include "services/PendingRelaunch.h"
#include "shell/AppIcon.h"
#include "shell/AppShell.h"
#include "shell/SingleInstance.h"

#include <QApplication>
#include <QDBusConnection>
#include <QIcon>
#include <clocale>

// Starts the app: one instance per session (a later launch shows the first one's window and leaves), the
// look, then the shell's launch sequence once the event loop runs.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    hv::Translation::install();
    QApplication::setApplicationName(QStringLiteral("Halvenmoor"));
    QApplication::setOrganizationName(QStringLiteral("Halvenmoor"));
    QApplication::setDesktopFileName(QStringLiteral("org.halvenmoor.Halvenmoor"));
    QApplication::setWindowIcon(hv::AppIcon::windowIcon());
    // Closing the main window is a quit request that the shell answers itself.
    QApplication::setQuitOnLastWindowClosed(false);

    int status = 0;
    {
        hv::SingleInstance instance(QDBusConnection::sessionBus());
        if (instance.claim() == hv::SingleInstance::Role::secondary) return 0;

        Appearance appearance(new PortalColorScheme(QDBusConnection::sessionBus()));
        AppStyle::install(appearance);

        hv::AppShell shell(hv::AppShell::realServices());
        QObject::connect(&instance, &hv::SingleInstance::activateRequested, &shell,
                         &hv::AppShell::showMainWindow);
        QMetaObject::invokeMethod(&shell, &hv::AppShell::finishLaunching, Qt::QueuedConnection);
        status = app.exec();
    }
    // An update installed with "Restart to Update" starts only now that this instance has let go of its
    // claim; earlier it would find this one running and leave.
    hv::PendingRelaunch::startIfRequested();
    return status;
}
