/*
 * Typed readers built on the virtual value(). Each checks the stored QVariant's type and accepts
 * only the matching type, or for text the exact form a text back end writes; otherwise it returns
 * nothing. The lenient readers instead coerce whatever is stored to a bool or number, falling back
 * to false or 0.
 */
#include "platform/Preferences.h"

#include <cmath>
#include <cstdlib>

namespace hv {

namespace {

// Only these numeric types count; a Bool, or a text holding digits, does not.
bool isNumber(const QVariant& v) {
    switch (v.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return true;
    default:
        return false;
    }
}

// Only the forms a text back end writes for a number: no blanks, no "nan"/"inf", C decimal point.
std::optional<double> exactNumberText(const QString& text) {
    const QByteArray bytes = text.toLatin1();
    if (bytes.isEmpty() || text.size() != bytes.size()) return std::nullopt;
    // The character check already rules out blanks, "nan", "inf" and hex forms, so strtod sees
    // only decimal text.
    for (const char c : bytes)
        if (!((c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E'))
            return std::nullopt;
    char* end = nullptr;
    const double d = std::strtod(bytes.constData(), &end);
    // strtod must consume every byte and give a finite result: "1.5" gives 1.5, while "1.5e" stops
    // early and "1e999" overflows to infinity, and both of those are rejected.
    if (end != bytes.constData() + bytes.size() || !std::isfinite(d)) return std::nullopt;
    return d;
}

std::optional<QDateTime> isoDate(const QString& text) {
    const QDateTime date = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!date.isValid()) return std::nullopt;
    return date;
}

} // namespace

std::optional<bool> Preferences::boolValue(const QString& key) const {
    const auto v = value(key);
    if (!v) return std::nullopt;
    if (v->typeId() == QMetaType::Bool) return v->toBool();
    if (v->typeId() == QMetaType::QString) {
        if (v->toString() == QLatin1String("true")) return true;
        if (v->toString() == QLatin1String("false")) return false;
    }
    return std::nullopt;
}

std::optional<QString> Preferences::stringValue(const QString& key) const {
    const auto v = value(key);
    if (!v || v->typeId() != QMetaType::QString) return std::nullopt;
    return v->toString();
}

std::optional<double> Preferences::doubleValue(const QString& key) const {
    const auto v = value(key);
    if (!v) return std::nullopt;
    if (isNumber(*v)) {
        const double d = v->toDouble();
        if (!std::isfinite(d)) return std::nullopt;
        return d;
    }
    if (v->typeId() == QMetaType::QString) return exactNumberText(v->toString());
    return std::nullopt;
}

std::optional<QStringList> Preferences::stringListValue(const QString& key) const {
    const auto v = value(key);
    if (!v) return std::nullopt;
    if (v->typeId() == QMetaType::QStringList) return v->toStringList();
    if (v->typeId() == QMetaType::QString) return QStringList{v->toString()};
    if (v->typeId() == QMetaType::QVariantList) {
        QStringList list;
        for (const QVariant& item : v->toList()) {
            // A single non-text element makes the whole list count as missing; it is not skipped.
            if (item.typeId() != QMetaType::QString) return std::nullopt;
            list.append(item.toString());
        }
        return list;
    }
    return std::nullopt;
}

std::optional<QDateTime> Preferences::dateValue(const QString& key) const {
    const auto v = value(key);
    if (!v) return std::nullopt;
    if (v->typeId() == QMetaType::QDateTime) {
        // An invalid stored date counts as missing, just like an unparsable ISO text.
        if (!v->toDateTime().isValid()) return std::nullopt;
        return v->toDateTime();
    }
    if (v->typeId() == QMetaType::QString) return isoDate(v->toString());
    return std::nullopt;
}

bool Preferences::lenientBool(const QString& key) const {
    const auto v = value(key);
    if (!v) return false;
    if (v->typeId() == QMetaType::Bool) return v->toBool();
    // Any non-zero number is true; NaN also compares unequal to 0 and so reads as true.
    if (isNumber(*v)) return v->toDouble() != 0;
    if (v->typeId() != QMetaType::QString) return false;
    const QString text = v->toString();
    // Skips blanks, one sign and leading zeros, then decides on the first remaining character. "
    // -007" reaches '7' and is true, "000" runs out and is false, and "0.5" stops at '.' and is
    // false.
    qsizetype i = 0;
    while (i < text.size() && text[i].isSpace())
        ++i;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) ++i;
    while (i < text.size() && text[i] == u'0')
        ++i;
    if (i >= text.size()) return false;
    const QChar c = text[i];
    return c == u'Y' || c == u'y' || c == u'T' || c == u't' || (c >= u'1' && c <= u'9');
}

double Preferences::lenientDouble(const QString& key) const {
    const auto v = value(key);
    if (!v) return 0;
    if (v->typeId() == QMetaType::Bool) return v->toBool() ? 1 : 0;
    if (isNumber(*v)) return v->toDouble();
    if (v->typeId() != QMetaType::QString) return 0;
    // A text with no leading number makes strtod read nothing and return 0: " 2.5kg" gives 2.5,
    // "kg" gives 0, and "inf" gives infinity.
    const QByteArray bytes = v->toString().trimmed().toLatin1();
    // strtod reads the longest leading number and ignores the rest, like a lenient text-to-number reading.
    return std::strtod(bytes.constData(), nullptr);
}

} // namespace hv
