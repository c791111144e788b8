#pragma once

#include <QtGlobal>

// Qt is not built with ThreadSanitizer: its own threads (D-Bus, file-system model) hand objects over with
// locks it cannot see, and every such hand-off is reported. Tests that start those threads skip under it;
// the plain and ASan runs cover them.
#if defined(__SANITIZE_THREAD__)
#define HV_SKIP_UNDER_TSAN(what)                                                                             \
    GTEST_SKIP() << what << " runs a Qt thread that ThreadSanitizer cannot see into"
#else
#define HV_SKIP_UNDER_TSAN(what) (void)0
#endif

// Shared start-up of both app test programs: offscreen platform, "C" numbers, GoogleTest's arguments.
namespace hvtest {

// Sets the process up before the Qt application object exists (platform plugin, locale).
void prepareQtProcess();

// Runs every test with the application object already constructed; returns RUN_ALL_TESTS's status.
[[nodiscard]] int runAllTests(int argc, char** argv);

} // namespace hvtest
