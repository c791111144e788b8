#include "watch/ListingPool.h"

#include "base/UsableCores.h"

#include <algorithm>
#include <cerrno>
#include <optional>
#include <system_error>

namespace hv {

namespace {

/// Readers for a walk: the disk's own work spreads across a few, and more would only crowd the machine
/// just after the scan has shown its chart.
constexpr size_t maxWalkThreads = 4;
/// Looks at a slot this often before sleeping: a small folder is read in microseconds, and being woken
/// costs more than that.
constexpr int spinsBeforeSleeping = 4096;

inline void relaxCpu() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

} // namespace

size_t ListingPool::threadsForWalk() {
    // Two cores are left to the walk's own thread and the app; with two to four, two readers all the same, as
    // the walk's thread reads too whenever it would wait, and what changed during the scan waits for the
    // walk. With one, the walk reads on its own.
    const size_t cores = usableCores();
    return cores < 2 ? 0 : std::clamp(cores - 2, size_t(2), maxWalkThreads);
}

ListingPool::ListingPool(size_t threads, FolderListing::Rules rules, const std::atomic<bool>& stopping)
    : m_rules(std::move(rules)), m_stopping(stopping) {
    if (threads == 0) return;
    // Spinning only pays on a core of its own: otherwise it takes the time of the threads it waits for.
    m_spins = usableCores() > threads + 1 ? spinsBeforeSleeping : 0;
    // The slots for as many threads as asked for; a window is never larger.
    m_slots = std::make_unique<Slot[]>(windowPerThread * threads);
    m_threads.reserve(threads);
    try {
        for (size_t i = 0; i < threads; ++i)
            m_threads.emplace_back([this] { run(); });
    } catch (const std::system_error&) {
        // Out of threads: those started are enough, and with none the folders are read when taken.
    }
}

ListingPool::~ListingPool() {
    {
        const std::lock_guard lock(m_mutex);
        m_ending = true;
    }
    m_work.notify_all();
    for (std::thread& thread : m_threads)
        thread.join();
}

FolderListing ListingPool::read(Job job) {
    if (m_stopping.load(std::memory_order_acquire)) {
        FolderListing unread;
        unread.error = ECANCELED;
        return unread;
    }
    return FolderListing::read(std::move(job.target), job.check, m_subfolders.load(std::memory_order_relaxed),
                               m_rules, m_spareFds);
}

void ListingPool::submit(FolderListing::Target target, bool check) {
    m_submitted.push_back({std::move(target), check});
}

void ListingPool::wake() {
    if (m_submitted.empty()) return;
    const size_t jobs = m_submitted.size();
    {
        const std::lock_guard lock(m_mutex);
        for (Job& job : m_submitted)
            m_jobs.emplace_back(m_nextPlace++, std::move(job));
    }
    m_submitted.clear();
    // One wake-up for many folders.
    if (jobs > 1)
        m_work.notify_all();
    else
        m_work.notify_one();
}

FolderListing ListingPool::take() {
    FolderListing listing;
    if (m_threads.empty()) {
        Job job = std::move(m_submitted.front());
        m_submitted.erase(m_submitted.begin());
        listing = read(std::move(job));
    } else {
        wake();
        Slot& slot = m_slots[m_firstUntaken % window()];
        std::optional<Job> unstarted;
        if (!slot.ready.load(std::memory_order_acquire)) {
            // No thread has started it (the threads take the folders in order): read here rather than wait
            // for one, which on a busy machine may itself wait for a core.
            const std::lock_guard lock(m_mutex);
            if (!m_jobs.empty() && m_jobs.front().first == m_firstUntaken) {
                unstarted = std::move(m_jobs.front().second);
                m_jobs.pop_front();
            }
        }
        if (unstarted) {
            listing = read(std::move(*unstarted));
        } else {
            for (int spin = 0; spin < m_spins && !slot.ready.load(std::memory_order_acquire); ++spin)
                relaxCpu();
            if (!slot.ready.load(std::memory_order_acquire)) {
                std::unique_lock lock(m_mutex);
                m_sleeping.store(true);
                m_done.wait(lock, [&] { return slot.ready.load(); });
                m_sleeping.store(false);
            }
            listing = std::move(slot.listing);
            slot.listing = {};
            slot.ready.store(false, std::memory_order_relaxed);
        }
        ++m_firstUntaken;
    }
    // The caller holds these now, and bounds them its own way.
    int held = 0;
    for (const FolderListing::Child& child : listing.children)
        held += child.fd.valid() ? 1 : 0;
    m_spareFds.fetch_add(held, std::memory_order_relaxed);
    return listing;
}

void ListingPool::run() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_work.wait(lock, [this] { return m_ending || !m_jobs.empty(); });
        if (m_ending) return;
        auto [place, job] = std::move(m_jobs.front());
        m_jobs.pop_front();
        lock.unlock();
        // Its slot is free: the owner gives no more than a window of folders at a time.
        Slot& slot = m_slots[place % window()];
        slot.listing = read(std::move(job));
        // Ordered against the owner's going to sleep: either it sees the slot ready, or this sees it
        // sleeping.
        slot.ready.store(true);
        if (m_sleeping.load()) {
            const std::lock_guard wakeLock(m_mutex);
            m_done.notify_one();
        }
        lock.lock();
    }
}

} // namespace hv
