/*
 * Orders two version strings: split separates the numbers from the pre-release identifiers, and
 * compare ranks the numbers first (through UpdateRequired::compareVersions), then a release
 * against a pre-release, then the identifiers one by one. isOlder is compare read as "less".
 */
#include "services/VersionPrecedence.h"

#include "services/UpdateRequired.h"

#include <QStringList>
#include <algorithm>

namespace hv::VersionPrecedence {

namespace {

struct Parts {
    QString numbers;
    QStringList preRelease; ///< empty: a release
};

Parts split(const QString& version) {
    // Only the part before the first "+" counts, so "1.0+b" becomes "1.0".
    QString withoutBuild = version.section(QLatin1Char('+'), 0, 0);
    // "v2.0" is how tags often spell 2.0; read without the "v", it would be 0.0.
    if (withoutBuild.size() > 1 &&
        (withoutBuild[0] == QLatin1Char('v') || withoutBuild[0] == QLatin1Char('V')) &&
        withoutBuild[1] >= QLatin1Char('0') && withoutBuild[1] <= QLatin1Char('9'))
        withoutBuild.remove(0, 1);
    const qsizetype dash = withoutBuild.indexOf(QLatin1Char('-'));
    if (dash < 0) return {withoutBuild, {}};
    // Only the first "-" splits, so "1.0-rc.1" gives ["rc", "1"] and "1-a-b" keeps "a-b" as one
    // identifier.
    return {withoutBuild.left(dash), withoutBuild.mid(dash + 1).split(QLatin1Char('.'))};
}

bool isDigits(const QString& identifier) {
    return !identifier.isEmpty() && std::all_of(identifier.begin(), identifier.end(), [](QChar c) {
        return c >= QLatin1Char('0') && c <= QLatin1Char('9');
    });
}

// Numbers of any length: without leading zeros, the longer is the larger, else the text decides.
std::strong_ordering compareNumbers(const QString& a, const QString& b) {
    auto significant = [](const QString& digits) {
        qsizetype zeros = 0;
        // The loop stops one digit short, so "000" becomes "0" rather than empty, while "007"
        // becomes "7".
        while (zeros + 1 < digits.size() && digits.at(zeros) == QLatin1Char('0'))
            ++zeros;
        return digits.mid(zeros);
    };
    const QString x = significant(a);
    const QString y = significant(b);
    // Length decides first, so "10" beats "9" without ever being turned into an integer that could
    // overflow.
    if (x.size() != y.size()) return x.size() <=> y.size();
    return QString::compare(x, y, Qt::CaseSensitive) <=> 0;
}

std::strong_ordering compareIdentifiers(const QString& a, const QString& b) {
    const bool numericA = isDigits(a);
    const bool numericB = isDigits(b);
    if (numericA && numericB) return compareNumbers(a, b);
    // An all-digit identifier ranks below any other, as in "1" < "alpha".
    if (numericA != numericB) return numericA ? std::strong_ordering::less : std::strong_ordering::greater;
    return QString::compare(a, b, Qt::CaseSensitive) <=> 0;
}

} // namespace

std::strong_ordering compare(const QString& a, const QString& b) {
    const Parts left = split(a);
    const Parts right = split(b);
    if (const auto order = UpdateRequired::compareVersions(left.numbers, right.numbers); order != 0)
        return order;
    // A release follows every pre-release of the same numbers.
    if (left.preRelease.isEmpty() || right.preRelease.isEmpty())
        return left.preRelease.isEmpty() <=> right.preRelease.isEmpty();
    // Only the common length is walked; a difference found here decides at once.
    for (qsizetype i = 0; i < std::min(left.preRelease.size(), right.preRelease.size()); ++i)
        if (const auto order = compareIdentifiers(left.preRelease[i], right.preRelease[i]); order != 0)
            return order;
    // With an equal prefix, the shorter list is the earlier one, as in "rc" < "rc.1".
    return left.preRelease.size() <=> right.preRelease.size();
}

bool isOlder(const QString& a, const QString& b) {
    return compare(a, b) < 0;
}

} // namespace hv::VersionPrecedence
