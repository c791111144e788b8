#pragma once

#include "platform/BootClock.h"
#include "platform/VolumeList.h"
#include "volumes/MountEntry.h"
#include "volumes/SystemRoots.h"

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>

namespace hv {

class Clock;

/// The volume catalogue without waiting on the main thread.
///
/// mountedVolumes() reads only the kernel's mount table. Everything that touches a mounted file system
/// (statvfs, the volume's root folder) or the device facts is asked by a describer on a thread of its own,
/// one per mount; its answer is kept and handed out by later calls. A mount not yet described shows what
/// the mount table says (name from the mount point, kind from the file-system type, no figures). A mount is
/// asked again when its last answer is older than `refreshAfter`; while a question is still open (a hung
/// share) no second one is started for it, and at most `maxOpen` questions are open at once.
/// volumesChanged() follows an answer that differs from the one handed out before.
class LinuxVolumeList final : public VolumeList {
    Q_OBJECT
public:
    /// Describes one mount completely; may block for as long as the file system does. Runs on a
    /// background thread.
    using Describer = std::function<VolumeInfo(const MountEntry&, const SystemRoots&)>;

    /// `clock` must outlive the list. `describer` empty: the engine's catalogue rules with statvfs figures.
    explicit LinuxVolumeList(const Clock& clock, SystemRoots roots = {}, Describer describer = {},
                             std::chrono::milliseconds refreshAfter = std::chrono::milliseconds(1000));
    ~LinuxVolumeList() override;

    [[nodiscard]] std::vector<VolumeInfo> mountedVolumes() override;

    /// The engine's full description of a mount with statvfs figures (blocking).
    [[nodiscard]] static VolumeInfo describe(const MountEntry& mount, const SystemRoots& roots);
    /// What the mount table alone tells about a volume mount: no figures, no device facts.
    [[nodiscard]] static VolumeInfo provisional(const MountEntry& mount);

    /// Questions asked and not yet answered on the main thread.
    [[nodiscard]] int openQuestions() const { return int(m_open.size()); }

    static constexpr int maxOpen = 16;

private:
    struct Known {
        std::optional<VolumeInfo> answer;
        BootClock::time_point answeredAt{};
    };

    void ask(const std::string& key, const MountEntry& mount);
    void answered(const std::string& key, VolumeInfo info);

    const Clock& m_clock;
    SystemRoots m_roots;
    Describer m_describer;
    std::chrono::milliseconds m_refreshAfter;
    std::map<std::string, Known> m_known;
    std::set<std::string> m_open;
    std::map<std::string, VolumeInfo> m_handedOut;
    bool m_changeQueued = false;
};

} // namespace hv
