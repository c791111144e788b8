/*
 * Reads the diagnostic environment variables and turns each one into immediate or scheduled work
 * on the model, the updater, the crash reporter and the shell's actions. run() is the only entry
 * point. It guards itself with m_ran, schedules the delayed hooks through the Scheduler, and then
 * applies HV_OPEN, HV_PINGPONG, HV_AUTOVIEW and HV_AUTOSCAN in that order. The static helpers only
 * parse values and touch no state. Work scheduled through later() holds a weak pointer to m_self
 * and is dropped once the hooks are gone. The model is held by QPointer and checked before each
 * use.
 */
#include "shell/LaunchHooks.h"

#include "model/AppModel.h"
#include "platform/CrashReporting.h"
#include "platform/Environment.h"
#include "platform/Log.h"
#include "platform/Scheduler.h"
#include "platform/UpdateService.h"

#include <charconv>
#include <filesystem>
#include <unistd.h>

namespace hv {

using std::chrono::milliseconds;

LaunchHooks::LaunchHooks(AppModel& model, const Environment& environment, Scheduler& scheduler,
                         UpdateService& updater, CrashReporting& crashReporting, Actions actions)
    : m_model(&model), m_environment(environment), m_scheduler(scheduler), m_updater(updater),
      m_crash(crashReporting), m_actions(std::move(actions)) {}

// A sign alone, such as "-", leaves nothing after it and fails the empty check. Text like "12a" or
// " 12" fails the digit scan before from_chars runs.
std::optional<int64_t> LaunchHooks::parseInteger(const QByteArray& text) {
    const char* begin = text.constData();
    const char* end = begin + text.size();
    bool negative = false;
    if (begin != end && (*begin == '+' || *begin == '-')) {
        negative = *begin == '-';
        ++begin;
    }
    if (begin == end) return std::nullopt;
    for (const char* p = begin; p != end; ++p)
        if (*p < '0' || *p > '9') return std::nullopt;
    // Parsed as its magnitude so that the most negative value is reachable too.
    uint64_t magnitude = 0;
    const auto [stop, error] = std::from_chars(begin, end, magnitude);
    if (error != std::errc() || stop != end) return std::nullopt;
    // Example: "-9223372036854775808" gives a magnitude of 2^63, one past maxPositive, which maps
    // to INT64_MIN. "9223372036854775808" is rejected. Magnitudes past 2^64 − 1 already fail in
    // from_chars with an out-of-range error.
    constexpr uint64_t maxPositive = uint64_t(INT64_MAX);
    if (!negative) {
        if (magnitude > maxPositive) return std::nullopt;
        return int64_t(magnitude);
    }
    if (magnitude > maxPositive + 1) return std::nullopt;
    return magnitude == maxPositive + 1 ? INT64_MIN : -int64_t(magnitude);
}

QStringList LaunchHooks::openPrefixes(const std::optional<QByteArray>& value) {
    if (!value) return {};
    // Empty items from ",," never match anything. Order in the value does not matter:
    // "settings,about" still yields About first.
    const QList<QByteArray> items = value->split(',');
    QStringList prefixes;
    if (items.contains("about")) prefixes << QStringLiteral("About");
    if (items.contains("settings")) prefixes << QStringLiteral("Settings");
    return prefixes;
}

// Example: "docs/../tmp/" with currentDirectory "/home/u" becomes "/home/u/tmp". A bare "/" keeps
// its one slash because the loop stops at length 1.
std::string LaunchHooks::standardizedPath(const QByteArray& value, const std::string& currentDirectory) {
    std::filesystem::path path(value.toStdString());
    if (path.is_relative()) path = std::filesystem::path(currentDirectory) / path;
    std::string text = path.lexically_normal().string();
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

bool LaunchHooks::run() {
    if (m_ran) return false;
    // The flag is set before any work, so a second call returns false even if this one is still
    // scheduling.
    m_ran = true;

    if (m_environment.isSet("HV_CHECK_UPDATES"))
        m_scheduler.schedule(milliseconds(1000), [this] { checkUpdates(); });
    if (m_environment.isSet("HV_TEST_CRASH"))
        m_scheduler.schedule(milliseconds(3000), [this] { testCrash(); });
    if (m_environment.isSet("HV_FULLSCREEN"))
        m_scheduler.schedule(milliseconds(1000), [this] {
            if (m_actions.toggleFullScreen) m_actions.toggleFullScreen();
        });
    for (const QString& prefix : openPrefixes(m_environment.value("HV_OPEN")))
        openItem(prefix);

    std::string currentDirectory;
    // getcwd with a null buffer allocates the string, which is freed here. If it fails, the
    // directory stays empty, and relative values are then only normalized, not made absolute.
    if (char* cwd = ::getcwd(nullptr, 0)) {
        currentDirectory = cwd;
        ::free(cwd);
    }
    const std::optional<QByteArray> autoview = m_environment.value("HV_AUTOVIEW");
    // A missing HV_PINGPONG parses as empty text and yields nothing, so ping-pong needs both a
    // valid count and HV_AUTOVIEW. Its first step comes 3 s later, after the report opened just
    // below.
    if (const auto count = parseInteger(m_environment.value("HV_PINGPONG").value_or(QByteArray()));
        count && autoview)
        pingPong(*count, standardizedPath(*autoview, currentDirectory));
    if (autoview && m_model) m_model->openReport(standardizedPath(*autoview, currentDirectory));
    if (const auto autoscan = m_environment.value("HV_AUTOSCAN"); autoscan && m_model) {
        const std::string id = autoscan->toStdString();
        // A value matching a known source id rescans that source; any other value is taken as a
        // path and added as a folder.
        if (m_model->source(id))
            m_model->scan(id);
        else
            m_model->addFolder(standardizedPath(*autoscan, currentDirectory));
    }
    return true;
}

void LaunchHooks::later(int delayMs, std::function<void(LaunchHooks&)> fn) {
    // The lambda holds only the weak pointer. Once the hooks are destroyed, m_self's only owner is
    // gone, lock() fails and fn is skipped.
    std::weak_ptr<LaunchHooks*> self = m_self;
    m_scheduler.schedule(milliseconds(delayMs), [self, fn = std::move(fn)] {
        if (const auto hooks = self.lock()) fn(**hooks);
    });
}

void LaunchHooks::checkUpdates() {
    const std::optional<QUrl> feed = m_updater.feedUrl();
    hvLog("update", QStringLiteral("check now (canCheck %1, feed %2, autoCheck %3, autoInstall %4)")
                        .arg(int(m_updater.canCheckForUpdates()))
                        .arg(feed ? feed->toString() : QStringLiteral("nil"))
                        .arg(int(m_updater.automaticallyChecks()))
                        .arg(int(m_updater.automaticallyDownloads()))
                        .toStdString());
    m_updater.checkInBackground();
}

void LaunchHooks::testCrash() {
    if (m_crash.isConfigured()) m_crash.breadcrumb(QStringLiteral("Test crash requested with HV_TEST_CRASH"));
    const QString message =
        QStringLiteral("Halvenmoor: test crash of the crash reporter (HV_TEST_CRASH); this is not a fault.");
    if (m_actions.crash) m_actions.crash(message);
}

void LaunchHooks::openItem(const QString& prefix) {
    // Nothing is traced when the action is missing or when no menu item matched the prefix.
    if (!m_actions.openAppMenuItem || !m_actions.openAppMenuItem(prefix)) return;
    if (!traceEnabled()) return;
    m_scheduler.schedule(milliseconds(1000), [this, prefix] {
        const QStringList titles =
            m_actions.visibleWindowTitles ? m_actions.visibleWindowTitles() : QStringList();
        hvLog(
            "open",
            QStringLiteral("%1 → windows: %2").arg(prefix, titles.join(QStringLiteral(", "))).toStdString());
    });
}

void LaunchHooks::pingPong(int64_t count, std::string path) {
    later(3000, [count, path = std::move(path)](LaunchHooks& h) {
        // A count of zero or less does nothing beyond this check.
        if (count > 0) h.pingPongStep(0, count, path);
    });
}

void LaunchHooks::pingPongStep(int64_t step, int64_t count, const std::string& path) {
    if (!m_model) return;
    // Even steps show the sources page and odd steps show the report, so a count of 3 gives
    // sources, report, sources.
    if (step % 2 == 0)
        m_model->setPage(AppModel::Page::sources());
    else
        m_model->openReport(path);
    const bool fast = m_environment.isSet("HV_PINGPONG_FAST");
    // Each step draws its own pause: 40–350 ms with HV_PINGPONG_FAST, otherwise 150–900 ms.
    // Without a random action, every step is scheduled with no delay.
    const int pause = m_actions.random ? (fast ? m_actions.random(40, 350) : m_actions.random(150, 900)) : 0;
    // The last step is count − 1, so nothing is scheduled after it.
    if (step + 1 < count)
        m_scheduler.schedule(milliseconds(pause),
                             [this, step, count, path] { pingPongStep(step + 1, count, path); });
}

} // namespace hv
