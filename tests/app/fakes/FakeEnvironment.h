#pragma once

#include "platform/Environment.h"

#include <map>
#include <string>

namespace hvtest {

/// An environment of exactly the variables set here.
class FakeEnvironment final : public hv::Environment {
public:
    [[nodiscard]] std::optional<QByteArray> value(const char* name) const override {
        const auto it = m_values.find(name);
        if (it == m_values.end()) return std::nullopt;
        return it->second;
    }
    void set(const std::string& name, const QByteArray& value) { m_values[name] = value; }
    void unset(const std::string& name) { m_values.erase(name); }

private:
    std::map<std::string, QByteArray> m_values;
};

} // namespace hvtest
