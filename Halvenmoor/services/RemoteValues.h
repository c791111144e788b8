#pragma once

#include "services/RemoteKey.h"

#include <QByteArray>
#include <map>
#include <optional>

namespace hv {

/// A set of remote values, each of its key's type (the type of its default).
class RemoteValues {
public:
    /// The largest remote document accepted.
    static constexpr qsizetype maxDocumentBytes = 64 * 1024;

    /// Reads a remote document: a JSON object of at most maxDocumentBytes. Unknown keys are ignored, and so
    /// is a known key whose value has another type than its default (it keeps its default). Nothing for
    /// anything else (too large, not JSON, not an object).
    [[nodiscard]] static std::optional<RemoteValues> parse(const QByteArray& document);
    /// The values as a JSON object, readable by parse().
    [[nodiscard]] QByteArray toJson() const;

    [[nodiscard]] std::optional<RemoteValue> value(RemoteKey key) const;
    /// Sets a value; ignored when its type is not the type of the key's default.
    void set(RemoteKey key, RemoteValue value);
    [[nodiscard]] bool isEmpty() const { return m_values.empty(); }

    friend bool operator==(const RemoteValues&, const RemoteValues&) = default;

private:
    std::map<RemoteKey, RemoteValue> m_values;
};

} // namespace hv
