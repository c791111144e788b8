#pragma once

#include "platform/Preferences.h"
#include "platform/ShareNudge.h"

#include <memory>

namespace hv {

/// The share switch kept under "shareNudge.optedOut"; launches are not counted (until the sharing service
/// exists).
class StoredShareNudge final : public ShareNudge {
public:
    explicit StoredShareNudge(std::shared_ptr<Preferences> preferences)
        : m_preferences(std::move(preferences)) {}
    void appDidLaunch() override {}
    [[nodiscard]] bool suggestionsEnabled() const override {
        return !m_preferences->boolValue(QStringLiteral("shareNudge.optedOut")).value_or(false);
    }
    void setSuggestionsEnabled(bool enabled) override {
        m_preferences->setValue(QStringLiteral("shareNudge.optedOut"), !enabled);
    }

private:
    std::shared_ptr<Preferences> m_preferences;
};

} // namespace hv
