#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <optional>

namespace hv {

/// The user's settings: a flat map from text keys to values, persisted by the implementation.
///
/// Implementations store and hand back QVariants; the typed readers below decide what a value means. A value
/// of another type than the reader expects counts as missing, so a hand-edited or stale settings file never
/// turns into a wrong setting. Text-only back ends (INI) hand back every scalar as text; the readers accept
/// the exact text forms that such a back end writes ("true"/"false", decimal numbers, ISO 8601 dates).
/// Main thread only.
class Preferences {
public:
    virtual ~Preferences() = default;

    /// The stored value, or nothing when the key is absent.
    [[nodiscard]] virtual std::optional<QVariant> value(const QString& key) const = 0;
    /// Stores `value` under `key` (bool, double, integer, text, text list or date). Persisting is the
    /// implementation's business; a write that cannot be persisted still changes what value() returns.
    virtual void setValue(const QString& key, const QVariant& value) = 0;
    virtual void remove(const QString& key) = 0;

    /// A boolean, or nothing when the key is absent or holds anything else.
    [[nodiscard]] std::optional<bool> boolValue(const QString& key) const;
    /// A text, or nothing when the key is absent or holds a list, a number, a boolean or a date.
    [[nodiscard]] std::optional<QString> stringValue(const QString& key) const;
    /// A finite number, or nothing when the key is absent or holds anything else.
    [[nodiscard]] std::optional<double> doubleValue(const QString& key) const;
    /// A list of texts (a single text counts as a list of one, which is how INI files keep such lists).
    [[nodiscard]] std::optional<QStringList> stringListValue(const QString& key) const;
    /// A date, or nothing when the key is absent or holds anything else.
    [[nodiscard]] std::optional<QDateTime> dateValue(const QString& key) const;

    /// The lenient boolean reading: true for a true boolean, a non-zero number, or a text that starts with
    /// "Y", "y", "T", "t" or a non-zero digit (after blanks, a sign and zeros); false otherwise and when
    /// the key is absent.
    [[nodiscard]] bool lenientBool(const QString& key) const;
    /// The lenient number reading: a number as it is, a boolean as 1 or 0, the leading decimal number of a
    /// text; 0 for anything else and when the key is absent. May be infinite or NaN when the text says so.
    [[nodiscard]] double lenientDouble(const QString& key) const;
};

} // namespace hv
