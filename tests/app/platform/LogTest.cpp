/*
 * Checks that captured log lines carry an "HV <area>: " prefix, and that trace lines appear only
 * while HV_TRACE is set, even when it is empty.
 */
#include "platform/Log.h"

#include <QByteArray>
#include <QtGlobal>
#include <gtest/gtest.h>

namespace {

TEST(Log, LinesCarryTheAreaAndTraceFollowsTheEnvironment) {
    std::vector<std::string> lines;
    hv::setLogCapture([&](const std::string& line) { lines.push_back(line); });
    // The old value and whether the variable existed are both saved, so the environment is put
    // back as it was found.
    const QByteArray saved = qgetenv("HV_TRACE");
    const bool wasSet = qEnvironmentVariableIsSet("HV_TRACE");

    qunsetenv("HV_TRACE");
    hv::hvLog("volumes", "a line");
    hv::hvTrace("scan", "hidden");
    qputenv("HV_TRACE", QByteArray()); // set but empty counts
    hv::hvTrace("scan", "shown");
    hv::setLogCapture({});
    if (wasSet)
        qputenv("HV_TRACE", saved);
    else
        qunsetenv("HV_TRACE");

    EXPECT_EQ(lines, (std::vector<std::string>{"HV volumes: a line", "HV scan: shown"}));
}

} // namespace
