/*
 * Tests ProcMountObserver, which watches a mount table and emits mountsChanged once changes stop
 * for a quiet period timed by an injected scheduler. The root-only test mounts and unmounts a real
 * tmpfs and waits until the observer schedules work. It then advances the manual scheduler: 300 ms
 * after the last change gives one signal and one refresh of the volumes. A table path that cannot
 * be read leaves the observer not watching.
 */
#include "platform/linux/ProcMountObserver.h"
#include "fakes/EventWait.h"
#include "fakes/ModelHarness.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

namespace {

// A tmpfs mounted for the test's lifetime (root only).
class TmpfsMount {
public:
    explicit TmpfsMount(const QString& at) : m_at(at.toStdString()) {
        m_mounted = ::mount("hvtest", m_at.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=1m") == 0;
    }
    ~TmpfsMount() { unmount(); }
    void unmount() {
        // MNT_DETACH detaches even a busy mount, and clearing m_mounted keeps the destructor from
        // unmounting again.
        if (m_mounted) ::umount2(m_at.c_str(), MNT_DETACH);
        m_mounted = false;
    }
    [[nodiscard]] bool mounted() const { return m_mounted; }

private:
    std::string m_at;
    bool m_mounted = false;
};

TEST(ProcMountObserver, ARealMountReachesRefreshVolumesAfterTheQuietPeriod) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
    hvtest::ModelHarness h;
    auto observer = std::make_shared<hv::ProcMountObserver>(*h.scheduler);
    ASSERT_TRUE(observer->isWatching());
    h.mountObserver = observer;
    const auto model = h.make();
    const int callsAtStart = h.volumes->calls();
    QSignalSpy changed(observer.get(), &hv::MountObserver::mountsChanged);

    QTemporaryDir dir;
    TmpfsMount mount(dir.path());
    ASSERT_TRUE(mount.mounted());
    const uint64_t before = h.scheduler->scheduledCount();
    // The observer notices changes on the event loop, so events are processed until a new task is
    // scheduled.
    ASSERT_TRUE(hvtest::processEventsUntil([&] { return h.scheduler->scheduledCount() > before; }));
    h.scheduler->advance(std::chrono::milliseconds(200));
    EXPECT_EQ(changed.count(), 0);

    // A second change within the quiet period starts it again: one signal for both.
    const uint64_t second = h.scheduler->scheduledCount();
    mount.unmount();
    ASSERT_TRUE(hvtest::processEventsUntil([&] { return h.scheduler->scheduledCount() > second; }));
    // The first change's timer already had 200 ms; had it kept running it would fire 100 ms into
    // this 299 ms wait, so no signal proves it restarted.
    h.scheduler->advance(std::chrono::milliseconds(299));
    EXPECT_EQ(changed.count(), 0);
    h.scheduler->advance(std::chrono::milliseconds(1));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(h.volumes->calls(), callsAtStart + 1);
}

TEST(ProcMountObserver, AnUnreadableTableIsNotWatched) {
    hvtest::ManualScheduler scheduler;
    const hv::ProcMountObserver observer(scheduler, "/nonexistent/mountinfo");
    EXPECT_FALSE(observer.isWatching());
}

} // namespace
