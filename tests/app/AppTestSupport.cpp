#include "AppTestSupport.h"

#include <QByteArray>
#include <clocale>
#include <gtest/gtest.h>

// ThreadSanitizer builds: the system's Qt, OpenSSL, D-Bus and GLib are not built with it, so their own locks
// (futexes, in Qt's case) are invisible to it and their insides would be reported as races. What they
// allocate, copy and free is not checked; our code, and what it hands between threads, still is.
extern "C" const char* __tsan_default_suppressions() {
    return "called_from_lib:libQt6Core.so\n"
           "called_from_lib:libQt6Gui.so\n"
           "called_from_lib:libQt6Network.so\n"
           "called_from_lib:libQt6DBus.so\n"
           "called_from_lib:libqopensslbackend.so\n"
           "called_from_lib:libcrypto.so\n"
           "called_from_lib:libssl.so\n"
           "called_from_lib:libglib-2.0.so\n"
           "called_from_lib:libgio-2.0.so\n"
           "called_from_lib:libdbus-1.so\n"
           "called_from_lib:libsecret-1.so\n"
           "called_from_lib:libqt6keychain.so\n"
           "deadlock:libdbus-1.so\n";
}

namespace hvtest {

void prepareQtProcess() {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen"));
}

int runAllTests(int argc, char** argv) {
    // Qt sets the locale from the environment; numbers in files and tests are always "C".
    std::setlocale(LC_NUMERIC, "C");
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

} // namespace hvtest
