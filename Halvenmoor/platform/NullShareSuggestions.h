#pragma once

#include "platform/ShareSuggestions.h"

namespace hv {

/// ShareSuggestions that count nothing and suggest nothing; the switch stays on. For models built without
/// the sharing service (tests, tools).
class NullShareSuggestions final : public ShareSuggestions {
public:
    void appDidLaunch() override {}
    void didRecover(uint64_t, bool) override {}
    [[nodiscard]] bool suggestionsEnabled() const override { return true; }
    void setSuggestionsEnabled(bool) override {}
};

} // namespace hv
