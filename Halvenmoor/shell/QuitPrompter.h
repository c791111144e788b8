#pragma once

namespace hv {

struct QuitWarning;

/// Asks the user whether to quit despite a warning. Main thread only; may run a nested event loop.
class QuitPrompter {
public:
    virtual ~QuitPrompter() = default;
    /// True for "Quit Anyway", false for "Cancel" and for a dismissed prompt.
    [[nodiscard]] virtual bool quitAnyway(const QuitWarning& warning) = 0;
};

} // namespace hv
