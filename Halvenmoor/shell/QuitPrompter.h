#pragma once

#include <optional>

namespace hv {

struct QuitWarning;

/// Asks the user whether to quit despite a warning. Main thread only; may run a nested event loop.
class QuitPrompter {
public:
    virtual ~QuitPrompter() = default;
    /// True for "Quit Anyway", false for "Cancel" and for a dismissed prompt.
    [[nodiscard]] virtual bool quitAnyway(const QuitWarning& warning) = 0;
    /// While quitAnyway() asks: the reason for asking changed. Shows `warning` instead or, with none
    /// (quitting loses nothing any more), ends the prompt as "Quit Anyway". Nothing when no prompt is open.
    virtual void revise(const std::optional<QuitWarning>& warning) = 0;
};

} // namespace hv
