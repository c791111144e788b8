#pragma once

#include "platform/UpdateService.h"

namespace hv {

/// An updater without a feed: checks find nothing, no update is ever required; the two settings are kept
/// for the process only (until the update service exists).
class NullUpdateService final : public UpdateService {
public:
    void start() override {}
    void checkForUpdates() override {}
    void checkInBackground() override {}
    [[nodiscard]] bool canCheckForUpdates() const override { return false; }
    [[nodiscard]] std::optional<QUrl> feedUrl() const override { return std::nullopt; }
    [[nodiscard]] bool automaticallyChecks() const override { return m_checks; }
    void setAutomaticallyChecks(bool on) override { m_checks = on; }
    [[nodiscard]] bool automaticallyDownloads() const override { return m_downloads; }
    void setAutomaticallyDownloads(bool on) override { m_downloads = on; }
    [[nodiscard]] bool isUpdateRequired() const override { return false; }

private:
    bool m_checks = true;
    bool m_downloads = false;
};

} // namespace hv
