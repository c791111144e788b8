#pragma once

#include <sched.h>

#include <algorithm>
#include <cstddef>
#include <thread>

namespace hv {

/// The processors this process may run on, which a container or a pinning may hold below the machine's; the
/// machine's when the kernel does not say. At least 1.
[[nodiscard]] inline size_t usableCores() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    const size_t cores = ::sched_getaffinity(0, sizeof allowed, &allowed) == 0
                             ? size_t(CPU_COUNT(&allowed))
                             : size_t(std::thread::hardware_concurrency());
    return std::max<size_t>(cores, 1);
}

} // namespace hv
