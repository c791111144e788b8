#pragma once

namespace hv {

/// What the share suggestions read of the app model. Main thread only; cheap (in-memory state).
class ShareModelQueries {
public:
    virtual ~ShareModelQueries() = default;
    /// Some source is scanning or has an administrator scan under way.
    [[nodiscard]] virtual bool isScanning() const = 0;
    /// The congratulations card is up.
    [[nodiscard]] virtual bool showsCongratulationsCard() const = 0;
};

} // namespace hv
