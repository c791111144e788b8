#include "platform/StopSignal.h"

#include <cerrno>
#include <cstdint>
#include <sys/eventfd.h>
#include <system_error>

namespace hv {

StopSignal::StopSignal() : m_event(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (!m_event) throw std::system_error(errno, std::generic_category(), "eventfd");
}

void StopSignal::stop() {
    if (m_stopped.exchange(true, std::memory_order_acq_rel)) return;
    const uint64_t one = 1;
    // The counter cannot overflow after a single write, so this never fails in a way that matters.
    (void)!::write(m_event.get(), &one, sizeof one);
}

} // namespace hv
