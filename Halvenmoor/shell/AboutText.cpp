/*
 * Builds the About window's strings: a version line from the version and build number compiled in
 * through HV_VERSION and HV_BUILD_NUMBER, and the caption under the recovered total. Each string
 * goes through the "AboutText" translation context.
 */
#include "shell/AboutText.h"

#include <QCoreApplication>
#include <QRegularExpression>

#ifndef HV_VERSION
// Left undefined, the short version is empty, and versionLine prints "?" in its place.
#define HV_VERSION ""
#endif
#ifndef HV_BUILD_NUMBER
#define HV_BUILD_NUMBER ""
#endif

namespace hv::AboutText {

QString versionLine(const QString& shortVersion, const QString& build) {
    const auto orUnknown = [](const QString& value) { return value.isEmpty() ? QStringLiteral("?") : value; };
    return QCoreApplication::translate("AboutText", "version %1 (%2)",
                                       "About window: version and build number")
        .arg(orUnknown(shortVersion), orUnknown(build));
}

QString shortVersion() {
    return QStringLiteral(HV_VERSION);
}

QString versionLine() {
    return versionLine(shortVersion(), QStringLiteral(HV_BUILD_NUMBER));
}

QString recoveredCaption(const std::optional<QDateTime>& since, const QLocale& locale) {
    const char* comment = "About window: under the total size of deleted files";
    // With no start date the caption carries no date at all.
    if (!since) return QCoreApplication::translate("AboutText", "recovered", comment);
    // The locale's long date without the weekday, with the month abbreviated and the day in default digits.
    QString format = locale.dateFormat(QLocale::LongFormat);
    // A long format such as "dddd, MMMM d, yyyy" loses its weekday and the comma and spaces after
    // it, giving "MMMM d, yyyy"; the next line makes it "MMM d, yyyy".
    format.remove(QRegularExpression(QStringLiteral("d{4}[,.]?\\s*")));
    format.replace(QRegularExpression(QStringLiteral("M{4}")), QStringLiteral("MMM"));
    // The word boundaries match a lone "dd", so "dd. MMMM yyyy" becomes "d. MMMM yyyy" and the day
    // loses its leading zero.
    format.replace(QRegularExpression(QStringLiteral("\\bdd\\b")), QStringLiteral("d"));
    // Trimming drops the space left behind when the weekday came last in the format.
    const QString date = locale.toString(since->date(), format.trimmed());
    return QCoreApplication::translate("AboutText", "recovered since %1", comment).arg(date);
}

} // namespace hv::AboutText
