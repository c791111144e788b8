#pragma once

#include "platform/Environment.h"

#include <map>
#include <mutex>
#include <string>

namespace hvtest {

/// An environment of exactly the variables set here. Background jobs read it while a test sets it.
class FakeEnvironment final : public hv::Environment {
public:
    [[nodiscard]] std::optional<QByteArray> value(const char* name) const override {
        std::lock_guard lock(m_mutex);
        const auto it = m_values.find(name);
        if (it == m_values.end()) return std::nullopt;
        return it->second;
    }
    void set(const std::string& name, const QByteArray& value) {
        std::lock_guard lock(m_mutex);
        m_values[name] = value;
    }
    void unset(const std::string& name) {
        std::lock_guard lock(m_mutex);
        m_values.erase(name);
    }

private:
    mutable std::mutex m_mutex;
    std::map<std::string, QByteArray> m_values;
};

} // namespace hvtest
