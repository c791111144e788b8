#include "delete/DeletionSeam.h"

#include <atomic>
#include <mutex>

namespace hv {

namespace {
DeletionSeam::Hook g_hook;
// Read on every entry a removal acts on: one load while no test installed anything.
std::atomic<bool> g_installed{false};
// An emptying acts on several threads: a test's hook runs on one at a time.
std::mutex g_running;
} // namespace

void DeletionSeam::install(Hook hook) {
    g_installed.store(false, std::memory_order_relaxed);
    g_hook = std::move(hook);
    g_installed.store(bool(g_hook), std::memory_order_release);
}

void DeletionSeam::reach(int dirFd, const std::string& name) {
    if (g_installed.load(std::memory_order_acquire)) [[unlikely]] {
        const std::lock_guard lock(g_running);
        g_hook(dirFd, name);
    }
}

} // namespace hv
