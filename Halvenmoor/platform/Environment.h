#pragma once

#include <QByteArray>
#include <optional>

namespace hv {

/// The process environment as the model sees it (tests inject their own).
class Environment {
public:
    virtual ~Environment() = default;
    /// The variable's bytes; empty bytes when it is set but empty, nothing when it is not set.
    [[nodiscard]] virtual std::optional<QByteArray> value(const char* name) const = 0;
    /// Whether the variable is set at all (set but empty counts).
    [[nodiscard]] bool isSet(const char* name) const { return value(name).has_value(); }
};

} // namespace hv
