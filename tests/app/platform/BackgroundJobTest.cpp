/*
 * Tests runInBackground and BackgroundPool. A job's work runs on a pool thread. A check then runs
 * on the main thread against a weakly held target, and delivery happens only if that check passes.
 * The tests stop delivery with job generations, a destroyed target or a cancellation token. They
 * also confirm that pool threads run at lowered CPU and I/O priority.
 */
#include "platform/BackgroundJob.h"
#include "fakes/EventWait.h"
#include "platform/CancellationToken.h"
#include "platform/JobGenerations.h"

#include <QObject>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// Stands in for a job's owner: its generations decide which results are current, and delivered
// records what arrived.
struct Target {
    hv::JobGenerations jobs;
    std::vector<int> delivered;
};

TEST(BackgroundJob, DeliversOnlyCurrentResultsToALiveTargetOnTheMainThread) {
    hv::BackgroundPool pool(2);
    auto target = std::make_shared<Target>();
    const uint64_t stale = target->jobs.begin("/a");
    // Beginning "/a" again makes the earlier generation no longer current.
    const uint64_t current = target->jobs.begin("/a");
    int finished = 0;
    bool onMain = true;
    // The second callback runs on the main thread and decides whether the result is delivered. It
    // counts calls so the test knows both jobs finished.
    const auto job = [&](uint64_t generation, int value) {
        hv::runInBackground(
            pool, std::weak_ptr<Target>(target), [value] { return value; },
            [&, generation](Target& t) {
                ++finished;
                onMain = onMain && hv::isMainThread();
                return t.jobs.isCurrent("/a", generation);
            },
            [](Target& t, int result) { t.delivered.push_back(result); });
    };
    job(stale, 1);
    job(current, 2);
    ASSERT_TRUE(hvtest::processEventsUntil([&] { return finished == 2; }));
    EXPECT_TRUE(onMain);
    // Only the job begun last delivers its result.
    EXPECT_EQ(target->delivered, std::vector<int>{2});

    // A target that is gone gets nothing, and nothing is asked of it.
    std::weak_ptr<Target> weak = target;
    bool ran = false;
    hv::runInBackground(
        pool, weak, [] { return 3; }, [](Target&) { return true; }, [&](Target&, int) { ran = true; });
    // The only strong reference goes before any event is processed, so the weak target cannot be
    // locked at delivery.
    target.reset();
    pool.waitForDone();
    QCoreApplication::processEvents();
    EXPECT_FALSE(ran);
}

// A QPointer target is watched without ownership. The check reads the token on the main thread, so
// cancelling right after submission is seen whatever the job's timing.
TEST(BackgroundJob, QObjectTargetsAreHeldWeaklyAndCancellationStopsDelivery) {
    hv::BackgroundPool pool(1);
    auto* object = new QObject;
    hv::CancellationToken token;
    bool delivered = false;
    hv::runInBackground(
        pool, QPointer<QObject>(object), [] { return 1; }, [token](QObject&) { return !token.isCancelled(); },
        [&](QObject&, int) { delivered = true; });
    token.cancel();
    pool.waitForDone();
    QCoreApplication::processEvents();
    EXPECT_FALSE(delivered);
    delete object;
}

// Pool threads lower their own priority: CPU niceness and I/O priority are both read from inside a
// job.
TEST(BackgroundPool, JobsRunAtLowPriority) {
    hv::BackgroundPool pool(1);
    int nice = 0;
    long ioprio = 0;
    pool.run([&] {
        // getpriority may legitimately return -1, so errno is cleared before the call.
        errno = 0;
        nice = ::getpriority(PRIO_PROCESS, id_t(::syscall(SYS_gettid)));
        // Asks the kernel for this thread's I/O priority; the first argument 1 selects a single
        // process or thread.
        ioprio = ::syscall(SYS_ioprio_get, 1, pid_t(::syscall(SYS_gettid)));
    });
    pool.waitForDone();
    EXPECT_EQ(nice, 10);
    // Best-effort class 2, shifted by the kernel's 13-bit class shift, at level 7, the lowest in
    // that class.
    EXPECT_EQ(ioprio, (2 << 13) | 7);
}

} // namespace
