#pragma once

namespace hv {

/// Work that must stop cleanly when the app quits: a deep scan's helper (ended, its hand-off folder
/// removed), a deletion (finished or stopped between items, never cut in the middle of one). shutDown()
/// returns as soon as the work is told to stop; it never waits for a scan to finish. Main thread only.
class ShutdownParticipant {
public:
    virtual ~ShutdownParticipant() = default;
    virtual void shutDown() = 0;
};

} // namespace hv
