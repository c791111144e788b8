#pragma once

namespace hv {

/// The share suggestions' launch count and on/off switch. Main thread only; never fails. The sharing service
/// replaces the stand-in below.
class ShareNudge {
public:
    virtual ~ShareNudge() = default;
    /// Counts one launch.
    virtual void appDidLaunch() = 0;
    /// Whether suggestions may be shown (the negation of the stored opt-out flag, read afresh).
    [[nodiscard]] virtual bool suggestionsEnabled() const = 0;
    /// Stores the negated flag and tells the share rules.
    virtual void setSuggestionsEnabled(bool enabled) = 0;
};

} // namespace hv
