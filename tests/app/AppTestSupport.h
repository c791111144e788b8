#pragma once

#include <QtGlobal>

// Shared start-up of both app test programs: offscreen platform, "C" numbers, GoogleTest's arguments.
namespace hvtest {

// Sets the process up before the Qt application object exists (platform plugin, locale).
void prepareQtProcess();

// Runs every test with the application object already constructed; returns RUN_ALL_TESTS's status.
[[nodiscard]] int runAllTests(int argc, char** argv);

} // namespace hvtest
