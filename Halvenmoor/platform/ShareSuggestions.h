#pragma once

#include <cstdint>

namespace hv {

/// Where an emptying of the Waste bin is reported to the share suggestions (milestones, the share button's
/// attention). Main thread only; never fails. The sharing service replaces the stand-in below.
class ShareSuggestions {
public:
    virtual ~ShareSuggestions() = default;
    /// `totalRecovered`: the all-time total of freed bytes; `cardRaised`: the congratulations card is up.
    virtual void didRecover(uint64_t totalRecovered, bool cardRaised) = 0;
};

} // namespace hv
