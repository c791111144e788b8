#pragma once

#include "platform/ShareSuggestions.h"

namespace hv {

/// ShareSuggestions that suggest nothing (until the sharing service exists).
class NullShareSuggestions final : public ShareSuggestions {
public:
    void didRecover(uint64_t, bool) override {}
};

} // namespace hv
