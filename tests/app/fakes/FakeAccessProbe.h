#pragma once

#include "platform/AccessProbe.h"

namespace hvtest {

/// Full access as the test says.
class FakeAccessProbe final : public hv::AccessProbe {
public:
    [[nodiscard]] bool hasFullAccess() const override { return granted; }
    bool granted = false;
};

} // namespace hvtest
