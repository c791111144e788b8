#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace hv {

/// One diagnostic line "HV <area>: <message>" to standard error and to the system log (ident "Halvenmoor").
/// Areas are short lower-case words ("scan", "volumes", "settings"). Any thread; never fails.
void hvLog(std::string_view area, std::string_view message);

/// Whether HV_TRACE is set (set but empty counts); looked up at every call, so a caller that must decide
/// once (the live updater) asks once and keeps the answer.
[[nodiscard]] bool traceEnabled();

/// hvLog, but only while HV_TRACE is set.
void hvTrace(std::string_view area, std::string_view message);

/// Tests: every line (without the trailing newline) also goes to `capture`; an empty function ends it.
/// While a capture is installed nothing goes to the system log.
void setLogCapture(std::function<void(const std::string& line)> capture);

} // namespace hv
