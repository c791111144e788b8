/*
 * Turns a remote JSON document into a typed key-to-value map and back. parse keeps only known keys
 * whose JSON value is a Boolean, a finite number or a text of the key's default type, and toJson
 * writes the map in a form parse reads back.
 */
#include "services/RemoteValues.h"

#include <cmath>
#include <nlohmann/json.hpp>

namespace hv {

namespace {

std::optional<RemoteValue> fromJson(const nlohmann::json& value) {
    if (value.is_boolean()) return RemoteValue(value.get<bool>());
    if (value.is_number()) {
        const double number = value.get<double>();
        // A non-finite number is dropped, so the key keeps its default.
        if (std::isfinite(number)) return RemoteValue(number);
        return std::nullopt;
    }
    if (value.is_string()) return RemoteValue(QString::fromStdString(value.get<std::string>()));
    return std::nullopt;
}

} // namespace

std::optional<RemoteValues> RemoteValues::parse(const QByteArray& document) {
    if (document.size() > maxDocumentBytes) return std::nullopt;
    // With exceptions off, malformed input yields a discarded value instead of throwing.
    const nlohmann::json root = nlohmann::json::parse(document.begin(), document.end(), nullptr, false);
    if (root.is_discarded() || !root.is_object()) return std::nullopt;
    RemoteValues values;
    for (RemoteKey key : allRemoteKeys) {
        const auto found = root.find(remoteName(key));
        if (found == root.end()) continue;
        if (const std::optional<RemoteValue> value = fromJson(*found)) values.set(key, *value);
    }
    return values;
}

QByteArray RemoteValues::toJson() const {
    nlohmann::json root = nlohmann::json::object();
    for (const auto& [key, value] : m_values) {
        std::visit(
            [&, name = remoteName(key)](const auto& v) {
                using T = std::decay_t<decltype(v)>;
                // QString has no JSON conversion, so text goes through std::string, as UTF-8.
                if constexpr (std::is_same_v<T, QString>)
                    root[name] = v.toStdString();
                else
                    root[name] = v;
            },
            value);
    }
    return QByteArray::fromStdString(root.dump());
}

std::optional<RemoteValue> RemoteValues::value(RemoteKey key) const {
    const auto found = m_values.find(key);
    if (found == m_values.end()) return std::nullopt;
    return found->second;
}

void RemoteValues::set(RemoteKey key, RemoteValue value) {
    // The variant index must match the default's: true for share_suggestion_min_days, a number by
    // default, is dropped and the key stays absent.
    if (value.index() != defaultValue(key).index()) return;
    m_values[key] = std::move(value);
}

} // namespace hv
