#pragma once

#include <cstdint>

namespace hv {

/// The share suggestions as the rest of the app calls them: the launch sequence, the Settings switch and each
/// emptying of the Waste bin. Main thread only; never fails. The real one is services/ShareNudge.
class ShareSuggestions {
public:
    virtual ~ShareSuggestions() = default;
    /// Counts one launch (after the main window is shown) and may suggest sharing or ask for a shake.
    virtual void appDidLaunch() = 0;
    /// After an emptying that freed bytes. `totalRecovered`: the all-time total of freed bytes; `cardRaised`:
    /// this emptying raised the congratulations card.
    virtual void didRecover(uint64_t totalRecovered, bool cardRaised) = 0;
    /// Whether suggestions may be shown (the negation of the stored opt-out flag, read afresh).
    [[nodiscard]] virtual bool suggestionsEnabled() const = 0;
    /// The Settings switch: stores the negated flag.
    virtual void setSuggestionsEnabled(bool enabled) = 0;
};

} // namespace hv
