#include "ModelHarness.h"

#include "platform/MountObserver.h"

namespace hvtest {

ModelHarness::ModelHarness() = default;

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
    s.applyAppearance = [this](AppAppearance a) { applied.push_back(a); };
    s.store = hv::ScanStore(storePath(), 0);
    s.store->setUUIDDirectory(folder.filePath(QStringLiteral("no-uuids")).toStdString());
    s.watchActivation = false;
    return s;
}

std::unique_ptr<hv::AppModel> ModelHarness::make() {
    return std::make_unique<hv::AppModel>(services());
}

} // namespace hvtest
