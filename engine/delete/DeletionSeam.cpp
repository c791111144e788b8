#include "delete/DeletionSeam.h"

#include <atomic>

namespace hv {

namespace {
DeletionSeam::Hook g_hook;
// Read on every entry a removal acts on: one load while no test installed anything.
std::atomic<bool> g_installed{false};
} // namespace

void DeletionSeam::install(Hook hook) {
    g_installed.store(false, std::memory_order_relaxed);
    g_hook = std::move(hook);
    g_installed.store(bool(g_hook), std::memory_order_release);
}

void DeletionSeam::reach(int dirFd, const std::string& name) {
    if (g_installed.load(std::memory_order_acquire)) [[unlikely]]
        g_hook(dirFd, name);
}

} // namespace hv
