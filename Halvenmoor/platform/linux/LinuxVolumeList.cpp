/*
 * Lists mounted volumes on Linux without letting a slow or dead file system hold up the main
 * thread. mountedVolumes() reads the mount table, hands out the last kept description of each
 * mount, or a provisional one, and starts a detached describer thread for mounts whose answer is
 * missing or old. Each thread posts its answer back to answered() on the main thread, which stores
 * it and queues volumesChanged() when it differs from what was handed out.
 */
#include "platform/linux/LinuxVolumeList.h"

#include "platform/Clock.h"
#include "platform/Log.h"
#include "platform/MainThread.h"
#include "volumes/DiskLabels.h"
#include "volumes/MountTable.h"
#include "volumes/VolumeCatalog.h"

#include <QPointer>
#include <sys/statvfs.h>
#include <thread>

namespace hv {

namespace {

// A mount is the same mount while all of these stay; a remount or a new file system gives a new key.
std::string keyOf(const MountEntry& m) {
    // Fields are joined with NUL bytes so neighbouring fields cannot run together, e.g.
    // "7\08:1\0/mnt\0ext4\0…".
    return std::to_string(m.mountId) + '\0' + std::to_string(m.major) + ':' + std::to_string(m.minor) + '\0' +
           m.mountPoint + '\0' + m.fsType + '\0' + m.source + '\0' + m.mountOptions;
}

} // namespace

LinuxVolumeList::LinuxVolumeList(const Clock& clock, SystemRoots roots, Describer describer,
                                 std::chrono::milliseconds refreshAfter)
    : m_clock(clock), m_roots(std::move(roots)), m_describer(std::move(describer)),
      m_refreshAfter(refreshAfter) {
    if (!m_describer) m_describer = &LinuxVolumeList::describe;
}

LinuxVolumeList::~LinuxVolumeList() = default;

VolumeInfo LinuxVolumeList::describe(const MountEntry& mount, const SystemRoots& roots) {
    std::optional<VolumeCatalog::Capacities> capacities;
    struct statvfs s {};
    // A failed statvfs leaves capacities empty: the volume is described without figures.
    if (::statvfs(mount.mountPoint.c_str(), &s) == 0) capacities = VolumeCatalog::capacitiesFrom(s);
    return VolumeCatalog::makeInfo(mount, roots, DiskLabels::read(roots), capacities);
}

VolumeInfo LinuxVolumeList::provisional(const MountEntry& mount) {
    VolumeInfo v;
    v.path = mount.mountPoint;
    v.url = VolumeCatalog::fileUrl(mount.mountPoint);
    v.isRoot = mount.mountPoint == "/";
    v.isLocal = !VolumeCatalog::isNetworkFileSystem(mount.fsType);
    v.isReadOnly = mount.hasOption("ro");
    // The last path component names the volume: "/media/usb" gives "usb".
    v.name = v.isRoot ? "/" : mount.mountPoint.substr(mount.mountPoint.find_last_of('/') + 1);
    DeviceDescription d;
    d.fileSystemType = VolumeCatalog::normalizedFileSystemType(mount.fsType);
    v.kind = VolumeCatalog::classify(v.isRoot, v.isLocal, d);
    return v;
}

std::vector<VolumeInfo> LinuxVolumeList::mountedVolumes() {
    const auto table = MountTable::read(m_roots.mountInfo);
    // An unreadable table gives no volumes and leaves the kept answers untouched.
    if (!table) return {};
    const std::vector<MountEntry> mounts = VolumeCatalog::volumeMounts(*table);

    std::map<std::string, Known> known;
    std::map<std::string, VolumeInfo> handedOut;
    std::vector<VolumeInfo> volumes;
    volumes.reserve(mounts.size());
    const auto now = m_clock.monotonicNow();
    for (const MountEntry& mount : mounts) {
        const std::string key = keyOf(mount);
        auto it = m_known.find(key);
        Known entry = it == m_known.end() ? Known{} : std::move(it->second);
        // With refreshAfter 1000 ms, an answer kept at 5000 ms is stale from 6000 ms on.
        const bool stale = !entry.answer || now - entry.answeredAt >= m_refreshAfter;
        if (stale && !m_open.count(key)) ask(key, mount);
        volumes.push_back(entry.answer ? *entry.answer : provisional(mount));
        // Kept so answered() can compare a new answer with what the caller was shown.
        handedOut.emplace(key, volumes.back());
        known.emplace(key, std::move(entry));
    }
    // Mounts that went away are forgotten; a question still open for one is answered into nothing.
    m_known = std::move(known);
    m_handedOut = std::move(handedOut);
    VolumeCatalog::sortVolumes(volumes);
    return volumes;
}

void LinuxVolumeList::ask(const std::string& key, const MountEntry& mount) {
    // Past the cap the question is skipped; the mount stays stale and is asked on a later call.
    if (int(m_open.size()) >= maxOpen) return;
    m_open.insert(key);
    QPointer<LinuxVolumeList> self(this);
    try {
        // A thread of its own: a statvfs on a dead share may never return, and must hold up nobody.
        std::thread([self, key, mount, roots = m_roots, describer = m_describer]() mutable {
            VolumeInfo info = describer(mount, roots);
            postToMain(std::move(self), [key = std::move(key), info = std::move(info)](
                                            LinuxVolumeList& list) { list.answered(key, info); });
        }).detach();
    } catch (const std::system_error& e) {
        // Cleared so a later call can ask again.
        m_open.erase(key);
        hvLog("volumes", std::string("cannot start a volume probe: ") + e.what());
    }
}

void LinuxVolumeList::answered(const std::string& key, VolumeInfo info) {
    m_open.erase(key);
    const auto it = m_known.find(key);
    // The mount went away since the question was asked: its answer is dropped.
    if (it == m_known.end()) return;
    it->second.answer = info;
    it->second.answeredAt = m_clock.monotonicNow();
    const auto shown = m_handedOut.find(key);
    if ((shown != m_handedOut.end() && shown->second == info) || m_changeQueued) return;
    // Answers that arrive together give one refresh.
    m_changeQueued = true;
    postToMain(QPointer<LinuxVolumeList>(this), [](LinuxVolumeList& list) {
        // Cleared before the signal so answers arriving afterwards queue a new one.
        list.m_changeQueued = false;
        emit list.volumesChanged();
    });
}

} // namespace hv
