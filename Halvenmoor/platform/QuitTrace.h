/*
 * qtrace stays silent while quitT0 holds its default value. Once quitT0 is set, each step is
 * logged under "quit", behind HV_TRACE, prefixed with the whole milliseconds elapsed since then.
 */
#pragma once
#include "platform/Log.h"
#include <chrono>
#include <string>
namespace hv {
inline std::chrono::steady_clock::time_point& quitT0() {
    static std::chrono::steady_clock::time_point t;
    return t;
}
inline void qtrace(const std::string& s) {
    if (quitT0() == std::chrono::steady_clock::time_point()) return;
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - quitT0()).count();
    hvTrace("quit", std::to_string(int(ms)) + " ms: " + s);
}
} // namespace hv
