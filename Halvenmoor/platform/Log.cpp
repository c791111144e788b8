/*
 * Each line is built as "HV <area>: <message>", so area "scan" and message "done" give "HV scan:
 * done". It goes to standard error, and then either to the installed test capture or to the system
 * log, never to both.
 */
#include "platform/Log.h"

#include "base/WriteAll.h"

#include <QtGlobal>
#include <mutex>
#include <syslog.h>
#include <unistd.h>

namespace hv {

namespace {

std::mutex& captureMutex() {
    static std::mutex mutex;
    return mutex;
}

std::function<void(const std::string&)>& capture() {
    static std::function<void(const std::string&)> fn;
    return fn;
}

} // namespace

void hvLog(std::string_view area, std::string_view message) {
    std::string line = "HV ";
    line.append(area).append(": ").append(message);
    // One write per line, so lines of several threads do not interleave.
    const std::string withBreak = line + '\n';
    (void)writeAll(STDERR_FILENO, withBreak.data(), withBreak.size());
    {
        std::lock_guard lock(captureMutex());
        if (capture()) {
            capture()(line);
            return;
        }
    }
    // Reached only when no capture is installed; call_once opens the system log connection on the
    // first such line, even when several threads log at once.
    static std::once_flag opened;
    std::call_once(opened, [] { openlog("Halvenmoor", LOG_PID, LOG_USER); });
    syslog(LOG_NOTICE, "%s", line.c_str());
}

bool traceEnabled() {
    return qEnvironmentVariableIsSet("HV_TRACE");
}

void hvTrace(std::string_view area, std::string_view message) {
    if (traceEnabled()) hvLog(area, message);
}

void setLogCapture(std::function<void(const std::string& line)> fn) {
    std::lock_guard lock(captureMutex());
    capture() = std::move(fn);
}

} // namespace hv
