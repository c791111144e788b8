#include "model/RelativeTime.h"

#include <QCoreApplication>
#include <algorithm>
#include <climits>
#include <cstdint>

namespace hv::RelativeTime {

namespace {

constexpr const char* kComment = "How long ago, e.g. 5 hours ago";

QString tr(const char* text, int n = -1) {
    return QCoreApplication::translate("RelativeTime", text, kComment, n);
}

struct Unit {
    int64_t seconds;
    const char* named; // the text of exactly one unit, when it has a name of its own
    const char* count; // a plural text: the English translation gives "1 hour ago"
};

constexpr Unit kUnits[] = {
    {365 * 86400, "last year", "%n years ago"},
    {30 * 86400, "last month", "%n months ago"},
    {7 * 86400, "last week", "%n weeks ago"},
    {86400, "yesterday", "%n days ago"},
    {3600, nullptr, "%n hours ago"},
    {60, nullptr, "%n minutes ago"},
    {1, nullptr, "%n seconds ago"},
};

} // namespace

QString text(std::chrono::seconds age) {
    const int64_t s = age.count();
    for (const Unit& unit : kUnits) {
        if (s < unit.seconds) continue;
        const int64_t n = s / unit.seconds;
        if (n == 1 && unit.named) return tr(unit.named);
        return tr(unit.count, int(std::min<int64_t>(n, INT32_MAX)));
    }
    return tr("now");
}

QString text(std::chrono::system_clock::time_point date, std::chrono::system_clock::time_point now) {
    return text(std::chrono::duration_cast<std::chrono::seconds>(now - date));
}

} // namespace hv::RelativeTime
