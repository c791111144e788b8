#pragma once

#include "watch/FolderListing.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace hv {

/// Reads the folders of one walk ahead of it, on threads of its own, and hands the listings back in the
/// order the folders were given: the walk places what it finds as if it had read each folder itself, so the
/// order of the watches does not depend on the threads. With no threads, each folder is read when its
/// listing is taken, on the caller's thread.
///
/// Holds at most `window()` folders, and of their sub-folders as many descriptors as `spareFds` allows.
/// submit(), take() and stopSubfolders() belong to the one thread that owns the pool. Destroying it
/// waits for the threads and closes every listing not taken.
class ListingPool {
public:
    /// `stopping`, once set, makes the folders not yet read come back unread (error ECANCELED).
    ListingPool(size_t threads, FolderListing::Rules rules, const std::atomic<bool>& stopping);
    ~ListingPool();
    ListingPool(const ListingPool&) = delete;
    ListingPool& operator=(const ListingPool&) = delete;

    /// Folders given and not yet taken beyond which submit() is not to be called.
    [[nodiscard]] size_t window() const { return m_threads.empty() ? 1 : windowPerThread * m_threads.size(); }
    /// Queues a folder to be read (see FolderListing::read); the threads start on what is queued at the next
    /// take().
    void submit(FolderListing::Target target, bool check);
    /// The listing of the earliest folder submitted and not yet taken, once it is read. Its sub-folders'
    /// descriptors are the caller's from then on. Only when something is submitted and not taken.
    [[nodiscard]] FolderListing take();
    /// Folders read from now on list no sub-folders.
    void stopSubfolders() { m_subfolders.store(false, std::memory_order_relaxed); }

    /// The threads worth starting for a walk on this machine: two to four, none on one core.
    [[nodiscard]] static size_t threadsForWalk();

private:
    static constexpr size_t windowPerThread = 64;
    static constexpr int spareFds = 128;

    struct Job {
        FolderListing::Target target;
        bool check = false;
    };
    void run();
    /// Hands what was queued since the last time to the threads.
    void wake();
    FolderListing read(Job job);

    const FolderListing::Rules m_rules;
    const std::atomic<bool>& m_stopping;
    std::atomic<bool> m_subfolders{true};
    std::atomic<int> m_spareFds{spareFds};

    /// Where one listing waits to be taken: the slot of place p is p modulo the window.
    struct Slot {
        std::atomic<bool> ready{false};
        FolderListing listing;
    };
    std::unique_ptr<Slot[]> m_slots;

    std::mutex m_mutex;
    std::condition_variable m_work;
    std::condition_variable m_done;
    /// Folders not yet started, each with its place among those submitted.
    std::deque<std::pair<uint64_t, Job>> m_jobs;
    bool m_ending = false;
    /// The owner waits for a slot: a thread that fills one wakes it.
    std::atomic<bool> m_sleeping{false};
    /// The owner's alone.
    std::vector<Job> m_submitted; ///< queued since the threads were last woken
    uint64_t m_nextPlace = 0;
    uint64_t m_firstUntaken = 0;
    /// How often take() looks at a slot before sleeping.
    int m_spins = 0;
    std::vector<std::thread> m_threads;
};

} // namespace hv
