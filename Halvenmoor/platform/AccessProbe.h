#pragma once

namespace hv {

/// Whether this process may read every folder (the "full disk access" of the sources list).
class AccessProbe {
public:
    virtual ~AccessProbe() = default;
    /// True when the process can read and search every folder; asked at start-up and at each activation.
    [[nodiscard]] virtual bool hasFullAccess() const = 0;
};

} // namespace hv
