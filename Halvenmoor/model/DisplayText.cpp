/*
 * Turns engine values into shown text through Qt's translate under one context, falling back to
 * the English key when a text has no translation. Unit names and volume kinds sit in static tables
 * marked with QT_TRANSLATE_NOOP3, so lupdate extracts them and translate looks them up at run
 * time. installSizeUnitNames hooks sizeUnitName and the locale's decimal separator into ByteSize;
 * sizeUnitLabels reads that hook back, so it gives raw keys until installation. Percentages use
 * the locale's digits, with trailing zeros trimmed, and fall back to ASCII forms when the locale
 * yields nothing. Names can be wrapped in bidirectional isolates.
 */
#include "model/DisplayText.h"

#include "base/ByteSize.h"
#include "base/IsolatedName.h"
#include "model/ProtectedPaths.h"

#include <QCoreApplication>
#include <cmath>
#include <limits>

namespace hv::DisplayText {

namespace {

// Must equal the first argument of every QT_TRANSLATE_NOOP3 below; otherwise the lookups miss the
// extracted texts.
constexpr const char* context = "DisplayText";

QString translated(const char* text, const char* comment) {
    return QCoreApplication::translate(context, text, comment);
}

// A text and its comment for translators, as lupdate finds them.
struct UnitText {
    const char* key;
    const char* comment;
};

// Matched by exact key in sizeUnitName, so the order of the entries does not matter.
constexpr UnitText unitTexts[] = {
    QT_TRANSLATE_NOOP3("DisplayText", "byte", "Size unit: exactly one byte"),
    QT_TRANSLATE_NOOP3("DisplayText", "bytes", "Size unit: several bytes (e.g. 512 bytes)"),
    QT_TRANSLATE_NOOP3("DisplayText", "KB", "Size unit: kilobytes"),
    QT_TRANSLATE_NOOP3("DisplayText", "MB", "Size unit: megabytes"),
    QT_TRANSLATE_NOOP3("DisplayText", "GB", "Size unit: gigabytes"),
    QT_TRANSLATE_NOOP3("DisplayText", "TB", "Size unit: terabytes"),
    QT_TRANSLATE_NOOP3("DisplayText", "PB", "Size unit: petabytes"),
};

// The English kind names, in VolumeKind::Case order (all but `other`).
constexpr UnitText kindNames[] = {
    QT_TRANSLATE_NOOP3("DisplayText", "startup disk", "Volume kind"),
    QT_TRANSLATE_NOOP3("DisplayText", "local disk", "Volume kind"),
    QT_TRANSLATE_NOOP3("DisplayText", "USB disk", "Volume kind"),
    QT_TRANSLATE_NOOP3("DisplayText", "Thunderbolt disk", "Volume kind"),
    QT_TRANSLATE_NOOP3("DisplayText", "FireWire disk", "Volume kind"),
    QT_TRANSLATE_NOOP3("DisplayText", "SD card", "Volume kind"),
    QT_TRANSLATE_NOOP3("DisplayText", "disk image", "Volume kind"),
    QT_TRANSLATE_NOOP3("DisplayText", "DVD", "Volume kind"),
    QT_TRANSLATE_NOOP3("DisplayText", "data CD", "Volume kind"),
    QT_TRANSLATE_NOOP3("DisplayText", "Blu-ray disk", "Volume kind"),
    QT_TRANSLATE_NOOP3("DisplayText", "NTFS disk", "Volume kind"),
    QT_TRANSLATE_NOOP3("DisplayText", "FAT disk", "Volume kind"),
    QT_TRANSLATE_NOOP3("DisplayText", "Time Machine volume", "Volume kind"),
    QT_TRANSLATE_NOOP3("DisplayText", "Apple network share", "Volume kind"),
    QT_TRANSLATE_NOOP3("DisplayText", "Windows network share", "Volume kind"),
    QT_TRANSLATE_NOOP3("DisplayText", "NFS network disk", "Volume kind"),
    QT_TRANSLATE_NOOP3("DisplayText", "WebDAV network share", "Volume kind"),
    QT_TRANSLATE_NOOP3("DisplayText", "network disk", "Volume kind"),
};
// volumeKindName indexes this table by the enum value: a case added without a name here fails to
// compile.
static_assert(std::size(kindNames) == size_t(VolumeKind::Case::other));

// The locale's number with at most `decimals` fraction digits (trailing zeros dropped) and its percent sign.
QString percentOf(double percent, int decimals, const QLocale& locale) {
    // Trimming happens only when the text holds a decimal point. With one decimal, 3.0 becomes
    // "3." and then "3"; with no decimals, 10 keeps its zero.
    QString number = locale.toString(percent, 'f', decimals);
    const QString point = locale.decimalPoint();
    if (decimals > 0 && !point.isEmpty() && number.contains(point)) {
        while (number.endsWith(locale.zeroDigit()))
            number.chop(locale.zeroDigit().size());
        if (number.endsWith(point)) number.chop(point.size());
    }
    // Lets callers tell an unusable locale form from a real one and substitute an ASCII fallback.
    if (number.isEmpty()) return {};
    return number + locale.percent();
}

} // namespace

// Unknown keys come back unchanged, which is also the result when a key has no translation entry.
std::string sizeUnitName(const std::string& key) {
    for (const UnitText& unit : unitTexts)
        if (key == unit.key) return translated(unit.key, unit.comment).toStdString();
    return key;
}

void installSizeUnitNames(const QLocale& locale) {
    ByteSize::setUnitName(&sizeUnitName);
    const QString point = locale.decimalPoint();
    ByteSize::setDecimalSeparator(point.isEmpty() ? std::string(".") : point.toStdString());
}

QStringList sizeUnitLabels() {
    // Null until installSizeUnitNames ran; the raw keys are used then.
    const ByteSize::UnitNameFunction name = ByteSize::unitName();
    QStringList labels;
    for (const char* key : {"KB", "MB", "GB", "TB", "PB"})
        labels.append(QString::fromStdString(name ? name(key) : std::string(key)));
    // Translated apart from "byte"/"bytes": the column needs an abbreviation, not a counted word.
    labels.append(
        QCoreApplication::translate(context, "B", "Size unit: bytes, abbreviated, in size columns"));
    return labels;
}

QString volumeKindName(const VolumeKind& kind) {
    // The kind's own name fills "%1 volume", since the table has no entry for other.
    if (kind.kind() == VolumeKind::Case::other)
        return QCoreApplication::translate(context, "%1 volume",
                                           "Volume kind for an unknown file system, e.g. ZFS volume")
            .arg(QString::fromStdString(kind.otherName()));
    const UnitText& name = kindNames[size_t(kind.kind())];
    return translated(name.key, name.comment);
}

QString volumeDescription(const VolumeInfo& volume) {
    QString text = volumeKindName(volume.kind);
    const auto c = volume.kind.kind();
    // Discs and images are read-only by nature, so, like the root volume, they get no "read-only"
    // prefix.
    const bool readOnlyMedium = c == VolumeKind::Case::diskImage || c == VolumeKind::Case::dvd ||
                                c == VolumeKind::Case::cd || c == VolumeKind::Case::bluRay;
    if (volume.isReadOnly && !volume.isRoot && !readOnlyMedium)
        text = QCoreApplication::translate(context, "read-only %1",
                                           "Volume description, e.g. read-only USB disk")
                   .arg(text);
    // Applied after the read-only prefix, giving e.g. "read-only USB disk · encrypted".
    if (volume.isEncrypted)
        text = QCoreApplication::translate(context, "%1 · encrypted",
                                           "Volume description, e.g. startup disk · encrypted")
                   .arg(text);
    return text;
}

QString percentText(double fraction, const QLocale& locale) {
    const double p = 100 * fraction;
    // NaN, infinity, zero and negatives all give the zero form; a fraction of -0.2 shows "0%".
    if (!std::isfinite(p) || p <= 0) {
        const QString zero = percentOf(0, 0, locale);
        return zero.isEmpty() ? QStringLiteral("0%") : zero;
    }
    // Below 0.05 one decimal would round to "0.0": 0.0004 gives p = 0.04, shown as "<0.1%".
    if (p < 0.05) {
        QString tenth = percentOf(0.1, 1, locale);
        if (tenth.isEmpty()) tenth = QStringLiteral("0.1%");
        return QCoreApplication::translate(context, "<%1",
                                           "Percentage smaller than the given value, e.g. <0.1%")
            .arg(tenth);
    }
    // 0.0123 gives p = 1.23, shown as "1.2%"; 0.0678 gives p = 6.78, shown as "7%".
    const QString text = percentOf(p, p < 5 ? 1 : 0, locale);
    if (!text.isEmpty()) return text;
    return QString::number(std::round(p), 'f', 0) + QStringLiteral("%");
}

QString isolated(const QString& name) {
    return QChar(firstStrongIsolate) + name + QChar(popDirectionalIsolate);
}

QString isolatedIfMixed(const QString& name) {
    // Any strong right-to-left letter, or a right-to-left embedding, override or isolate, triggers
    // isolation; text with none of these is returned as it is.
    for (const QChar c : name) {
        switch (c.direction()) {
        case QChar::DirR:
        case QChar::DirAL:
        case QChar::DirRLE:
        case QChar::DirRLO:
        case QChar::DirRLI:
            return isolated(name);
        default:
            break;
        }
    }
    return name;
}

bool isProtectedPath(const std::string& path) {
    return ProtectedPaths::standard().isProtected(path);
}

} // namespace hv::DisplayText
