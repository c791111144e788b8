#pragma once

#include "platform/AccessProbe.h"

#include <string>
#include <string_view>
#include <sys/types.h>

namespace hv {

/// Full access = effective uid 0, or CAP_DAC_READ_SEARCH or CAP_DAC_OVERRIDE among the effective
/// capabilities ("CapEff:" of /proc/self/status).
class ProcAccessProbe final : public AccessProbe {
public:
    ProcAccessProbe() = default;
    /// Reads `statusPath` instead of /proc/self/status and takes `effectiveUid` as the process's (tests).
    ProcAccessProbe(std::string statusPath, uid_t effectiveUid);

    [[nodiscard]] bool hasFullAccess() const override;

    /// The rule on its inputs; an unreadable or malformed status counts as no capability.
    [[nodiscard]] static bool fullAccess(uid_t effectiveUid, std::string_view statusText);

private:
    std::string m_statusPath = "/proc/self/status";
    bool m_fixedUid = false;
    uid_t m_uid = 0;
};

} // namespace hv
