#pragma once

#include "platform/Environment.h"

namespace hv {

/// The real environment of this process, read at each call.
class ProcessEnvironment final : public Environment {
public:
    [[nodiscard]] std::optional<QByteArray> value(const char* name) const override;
};

} // namespace hv
