/*
 * Wires the harness's fakes into the services an AppModel is built from; each make() gathers them
 * afresh, so changes to the fakes made before make() take effect.
 */
#include "ModelHarness.h"

#include "fakes/FakeDisk.h"
#include "model/AdminRunner.h"
#include "platform/MountObserver.h"
#include "report/ReportModelFactory.h"

#include <QDir>
#include <QFile>

namespace hvtest {

ModelHarness::ModelHarness() {
    QDir(folder.path()).mkdir(QStringLiteral("run"));
    // Owner-only permissions (0700) on the runtime folder that XDG_RUNTIME_DIR is set to.
    QFile::setPermissions(folder.filePath(QStringLiteral("run")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    environment->set("XDG_RUNTIME_DIR", QByteArray::fromStdString(adminRuntime()));
}

std::string ModelHarness::adminRuntime() const {
    return folder.filePath(QStringLiteral("run")).toStdString();
}

std::string ModelHarness::storePath() const {
    return folder.filePath(QStringLiteral("Scans")).toStdString();
}

hv::ModelServices ModelHarness::services() {
    hv::ModelServices s;
    s.preferences = preferences;
    s.environment = environment;
    s.clock = clock;
    s.scheduler = scheduler;
    s.volumes = volumes;
    s.accessProbe = access;
    s.mountObserver = mountObserver;
    s.scans = scans;
    s.folderChooser = chooser;
    s.liveUpdaters = liveUpdaters;
    // The report factory is chosen on each call, so fakeDiskReports must be set before services()
    // or make().
    if (fakeDiskReports)
        s.reports = std::make_shared<FakeDiskReportFactory>();
    else
        s.reports = std::make_shared<hv::ReportModelFactory>();
    s.applyAppearance = [this](AppAppearance a) { applied.push_back(a); };
    s.store = hv::ScanStore(storePath(), 0);
    // UUIDs are looked up in a folder inside the temporary folder that is not created here.
    s.store->setUUIDDirectory(folder.filePath(QStringLiteral("no-uuids")).toStdString());
    s.watchActivation = false;
    s.errors = errors;
    s.deleter = deleter;
    hv::AdminRunner::Setup admin;
    admin.launcher = adminLauncher;
    admin.environment = environment;
    admin.installedHelper = adminHelper;
    // A runner set by the test takes precedence; otherwise one is built on the fake launcher, the
    // environment and the helper path.
    s.adminRunner = adminRunner ? adminRunner : std::make_shared<hv::AdminRunner>(std::move(admin));
    return s;
}

std::unique_ptr<hv::AppModel> ModelHarness::make() {
    return std::make_unique<hv::AppModel>(services());
}

} // namespace hvtest
