#pragma once

// ThreadSanitizer suppressions for programs that paint with Qt (the app's test programs, the contact sheet),
// compiled in through TSan's __tsan_default_suppressions hook so they hold however the program is started.
//
// Qt is not built with ThreadSanitizer. Since Qt 6, QPainter splits large span fills (and image conversions)
// over Qt's own thread pool and hands the work over with Qt's futex-based locks, which ThreadSanitizer cannot
// see; QtDBus runs its own thread over libdbus, QNetworkAccessManager its own over OpenSSL, libsecret and the
// keyring test talk through GIO's thread and GObject's locks, and the event loop is GLib's. Every painting or
// D-Bus test then reports races inside those libraries. Ignoring what these libraries do through intercepted
// calls removes the reports; the accesses of our own code stay checked. Outside ThreadSanitizer builds the
// hook is never called.
#define HV_QT_TSAN_SUPPRESSIONS                                                                              \
    extern "C" const char* __tsan_default_suppressions() {                                                   \
        return "called_from_lib:libQt6Core.so.6\n"                                                           \
               "called_from_lib:libQt6Gui.so.6\n"                                                            \
               "called_from_lib:libQt6Widgets.so.6\n"                                                        \
               "called_from_lib:libQt6DBus.so.6\n"                                                           \
               "called_from_lib:libdbus-1.so.3\n"                                                            \
               "called_from_lib:libglib-2.0.so.0\n"                                                          \
               "called_from_lib:libgio-2.0.so.0\n"                                                           \
               "called_from_lib:libgobject-2.0.so.0\n"                                                       \
               "called_from_lib:libQt6Network.so.6\n"                                                        \
               "called_from_lib:libqopensslbackend.so\n"                                                     \
               "called_from_lib:libssl.so\n"                                                                 \
               "called_from_lib:libcrypto.so\n"                                                              \
               "called_from_lib:libsecret-1.so.0\n"                                                          \
               "deadlock:libdbus-1.so.3\n"                                                                   \
               "race:std::__exception_ptr::exception_ptr::_M_release\n"                                      \
               "race:__cxa_free_exception\n";                                                                \
    }
