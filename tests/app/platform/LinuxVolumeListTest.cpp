#include "platform/linux/LinuxVolumeList.h"
#include "fakes/EventWait.h"
#include "fakes/FakeClock.h"
#include "fakes/ModelHarness.h"
#include "platform/linux/SystemClock.h"
#include "volumes/VolumeCatalog.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <atomic>
#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <iostream>
#include <mutex>

using hv::LinuxVolumeList;
using hv::MountEntry;
using hv::VolumeInfo;

namespace {

constexpr const char* mountTable =
    "20 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
    "30 20 0:50 / /mnt/nas rw,relatime shared:2 - nfs4 server:/export rw,vers=4.2\n"
    "31 20 8:17 / /media/usb rw,relatime shared:3 - vfat /dev/sdb1 rw\n";

// A describer that answers at once with fixed figures, except for one mount point, whose answer waits
// until released (a share that stopped answering). Its questions may outlive the test's list, so they
// share the state they touch.
class Describer {
public:
    explicit Describer(std::string hanging) : m_state(std::make_shared<State>(std::move(hanging))) {
        // Kept to the end of the process, so that no question's thread is the last owner.
        keptStates().push_back(m_state);
    }
    ~Describer() { release(); }

    LinuxVolumeList::Describer function() const {
        return [state = m_state](const MountEntry& mount, const hv::SystemRoots&) {
            {
                std::lock_guard lock(state->mutex);
                ++state->asked[mount.mountPoint];
            }
            if (mount.mountPoint == state->hanging) {
                state->blocked = true;
                state->release.wait_for(std::chrono::seconds(120));
            }
            VolumeInfo v = LinuxVolumeList::provisional(mount);
            v.totalCapacity = 1000 + state->figure;
            v.availableCapacity = 400;
            return v;
        };
    }
    void release() {
        std::call_once(m_state->releasedOnce, [&] { m_state->released.set_value(); });
    }
    int asked(const std::string& mountPoint) const {
        std::lock_guard lock(m_state->mutex);
        return m_state->asked[mountPoint];
    }
    [[nodiscard]] bool blocked() const { return m_state->blocked; }
    void setFigure(int figure) { m_state->figure = figure; }

private:
    struct State {
        explicit State(std::string h) : hanging(std::move(h)), release(released.get_future()) {}
        std::string hanging;
        std::promise<void> released;
        std::once_flag releasedOnce;
        std::shared_future<void> release;
        std::mutex mutex;
        std::map<std::string, int> asked;
        std::atomic<bool> blocked{false};
        std::atomic<int> figure{0};
    };
    static std::vector<std::shared_ptr<State>>& keptStates() {
        static auto* states = new std::vector<std::shared_ptr<State>>;
        return *states;
    }
    std::shared_ptr<State> m_state;
};

const VolumeInfo* find(const std::vector<VolumeInfo>& volumes, const std::string& path) {
    for (const VolumeInfo& v : volumes)
        if (v.path == path) return &v;
    return nullptr;
}

struct Fixture {
    Fixture() {
        roots.mountInfo = dir.filePath("mountinfo").toStdString();
        std::ofstream(roots.mountInfo) << mountTable;
    }
    QTemporaryDir dir;
    hv::SystemRoots roots;
    hvtest::FakeClock clock;
};

TEST(LinuxVolumeList, AHungShareNeverHoldsUpTheListAndIsAskedOnce) {
    Fixture f;
    Describer describer("/mnt/nas");
    LinuxVolumeList list(f.clock, f.roots, describer.function());
    QSignalSpy changed(&list, &hv::VolumeList::volumesChanged);

    auto volumes = list.mountedVolumes();
    ASSERT_EQ(volumes.size(), 3u);
    EXPECT_EQ(volumes[0].path, "/");
    // Nothing answered yet: what the mount table says, without figures.
    for (const VolumeInfo& v : volumes)
        EXPECT_EQ(v.totalCapacity, 0) << v.path;
    EXPECT_EQ(find(volumes, "/mnt/nas")->kind, hv::VolumeKind::nfsShare);
    EXPECT_EQ(find(volumes, "/media/usb")->kind, hv::VolumeKind::fatDisk);

    ASSERT_TRUE(hvtest::processEventsUntil([&] { return list.openQuestions() == 1 && describer.blocked(); }));
    volumes = list.mountedVolumes();
    EXPECT_EQ(find(volumes, "/")->totalCapacity, 1000);
    EXPECT_EQ(find(volumes, "/media/usb")->totalCapacity, 1000);
    EXPECT_EQ(find(volumes, "/mnt/nas")->totalCapacity, 0);

    // Later calls, also after the answers went stale, never start a second question for the hung share.
    f.clock.advance(std::chrono::seconds(5));
    volumes = list.mountedVolumes();
    EXPECT_EQ(volumes.size(), 3u);
    EXPECT_EQ(describer.asked("/mnt/nas"), 1);
    EXPECT_TRUE(describer.blocked());

    describer.release();
    ASSERT_TRUE(hvtest::processEventsUntil([&] { return list.openQuestions() == 0; }));
    EXPECT_EQ(find(list.mountedVolumes(), "/mnt/nas")->totalCapacity, 1000);
}

TEST(LinuxVolumeList, FreshAnswersAreNotAskedAgainAndEqualAnswersStaySilent) {
    Fixture f;
    Describer describer("none");
    LinuxVolumeList list(f.clock, f.roots, describer.function(), std::chrono::milliseconds(1000));
    QSignalSpy changed(&list, &hv::VolumeList::volumesChanged);
    const auto settle = [&] {
        EXPECT_TRUE(hvtest::processEventsUntil([&] { return list.openQuestions() == 0; }));
        QCoreApplication::processEvents(); // a change posted with the last answer
    };
    (void)list.mountedVolumes();
    settle();
    const int first = changed.count();
    EXPECT_GE(first, 1);
    (void)list.mountedVolumes(); // the refresh a change asks for
    EXPECT_EQ(list.openQuestions(), 0);
    EXPECT_EQ(describer.asked("/"), 1);

    // Stale: asked again; the same answers give no change.
    f.clock.advance(std::chrono::milliseconds(1000));
    (void)list.mountedVolumes();
    EXPECT_EQ(list.openQuestions(), 3);
    settle();
    EXPECT_EQ(changed.count(), first);

    // A different answer is a change.
    describer.setFigure(5);
    f.clock.advance(std::chrono::milliseconds(1000));
    (void)list.mountedVolumes();
    settle();
    EXPECT_GT(changed.count(), first);
    EXPECT_EQ(find(list.mountedVolumes(), "/")->totalCapacity, 1005);
}

TEST(LinuxVolumeList, ProvisionalFactsComeFromTheMountTableAlone) {
    MountEntry m;
    m.mountPoint = "/media/My Disk";
    m.fsType = "ntfs3";
    m.mountOptions = "ro,relatime";
    const VolumeInfo v = LinuxVolumeList::provisional(m);
    EXPECT_EQ(v.url, "file:///media/My%20Disk");
    EXPECT_EQ(v.name, "My Disk");
    EXPECT_TRUE(v.isReadOnly);
    EXPECT_TRUE(v.isLocal);
    EXPECT_EQ(v.kind, hv::VolumeKind::ntfsDisk);
}

// The main thread's time for one refreshVolumes on this machine, with every volume answering and with the
// root volume's statvfs hanging. Printed for the record; the hang case checks that nothing waited.
TEST(LinuxVolumeList, MainThreadTimeOfRefreshVolumes) {
    using Clock = std::chrono::steady_clock;
    const auto measure = [](hv::LinuxVolumeList::Describer describer, std::function<bool()> hanging,
                            const char* label) {
        hvtest::ModelHarness h;
        hv::SystemClock clock;
        auto list = std::make_shared<LinuxVolumeList>(clock, hv::SystemRoots{}, std::move(describer));
        hv::ModelServices services = h.services();
        services.volumes = list;
        hv::AppModel model(services);
        // Let the first answers arrive (the hung one stays open).
        EXPECT_TRUE(hvtest::processEventsUntil(
            [&] { return hanging ? hanging() && list->openQuestions() <= 1 : list->openQuestions() == 0; }));
        model.refreshVolumes();
        const int rounds = 50;
        const auto start = Clock::now();
        for (int i = 0; i < rounds; ++i)
            model.refreshVolumes();
        const auto each =
            std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start) / rounds;
        std::cout << "refreshVolumes main-thread time, " << label << ": " << each.count() << " us for "
                  << model.sources().size() << " volumes\n";
        ::testing::Test::RecordProperty(label, std::to_string(each.count()));
        // Questions a slow run asked again finish before the test ends (and the engine's tables with it).
        EXPECT_TRUE(hvtest::processEventsUntil([&] { return list->openQuestions() <= (hanging ? 1 : 0); }));
        return model.sources().size();
    };
    EXPECT_GE(measure({}, {}, "all answering"), 1u);

    std::promise<void> release;
    std::shared_future<void> released = release.get_future();
    std::atomic<bool> hung{false};
    std::atomic<bool> answered{false};
    const auto rootHangs = [released, &hung, &answered](const MountEntry& m, const hv::SystemRoots& roots) {
        if (m.mountPoint != "/") return LinuxVolumeList::describe(m, roots);
        hung = true;
        released.wait_for(std::chrono::seconds(120));
        VolumeInfo info = LinuxVolumeList::describe(m, roots);
        answered = true;
        return info;
    };
    EXPECT_GE(measure(
                  rootHangs, [&hung] { return hung.load(); }, "root statvfs hanging"),
              1u);
    EXPECT_TRUE(hung);
    release.set_value();
    // The released question reads the engine's tables; it must be done before they can go at exit.
    ASSERT_TRUE(hvtest::processEventsUntil([&] { return answered.load(); }));

    // The engine's own catalogue asks every file system on the calling thread (and waits up to 1.5 s for
    // network and FUSE mounts): what the window would have waited for.
    const auto start = Clock::now();
    const size_t count = hv::VolumeCatalog::mountedVolumes().size();
    std::cout << "engine VolumeCatalog::mountedVolumes on the calling thread: "
              << std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count()
              << " us for " << count << " volumes\n";
}

// The same on a mount table of 40 disk volumes and a network share that hangs.
TEST(LinuxVolumeList, MainThreadTimeOfRefreshVolumesWithManyVolumes) {
    Fixture f;
    std::ofstream table(f.roots.mountInfo);
    table << "20 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n";
    for (int i = 0; i < 40; ++i)
        table << 100 + i << " 20 8:" << 16 + i << " / /mnt/disk" << i << " rw shared:1 - ext4 /dev/sdx" << i
              << " rw\n";
    table << "300 20 0:99 / /mnt/nas rw shared:2 - nfs4 server:/export rw\n";
    table.close();
    Describer describer("/mnt/nas");
    auto list = std::make_shared<LinuxVolumeList>(f.clock, f.roots, describer.function());
    hvtest::ModelHarness h;
    hv::ModelServices services = h.services();
    services.volumes = list;
    hv::AppModel model(services);
    ASSERT_TRUE(
        hvtest::processEventsUntil([&] { return list->openQuestions() == 1 && describer.blocked(); }));
    const int rounds = 50;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds; ++i)
        model.refreshVolumes();
    const auto each =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start) /
        rounds;
    std::cout << "refreshVolumes main-thread time, 41 disks and a hung share: " << each.count() << " us\n";
    EXPECT_EQ(model.sources().size(), 42u);
    EXPECT_EQ(describer.asked("/mnt/nas"), 1);
    // Released, the question reads the engine's tables: it must be done before they can go at exit.
    describer.release();
    ASSERT_TRUE(hvtest::processEventsUntil([&] { return list->openQuestions() == 0; }));
}

} // namespace
