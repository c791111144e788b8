/*
 * Checks that UserFolders::home() and dataHome() use only absolute HOME and XDG_DATA_HOME values,
 * by running a table of cases with each variable set or unset by a ScopedEnv guard. When HOME is
 * unusable, the expected home is the user database's absolute home directory, or none.
 */
#include "base/UserFolders.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <pwd.h>
#include <string>
#include <unistd.h>

using namespace hv;

namespace {

/// Sets or unsets one environment variable for the test's lifetime.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : m_name(name) {
        // The earlier value is saved so the destructor can put it back; a null `value` unsets the
        // variable.
        if (const char* old = std::getenv(name)) m_old = old;
        value ? ::setenv(name, value, 1) : ::unsetenv(name);
    }
    ~ScopedEnv() { m_old ? ::setenv(m_name, m_old->c_str(), 1) : ::unsetenv(m_name); }

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

std::optional<std::string> databaseHome() {
    const passwd* pw = ::getpwuid(::getuid());
    // No entry, no home directory or a relative one gives no fallback.
    if (!pw || !pw->pw_dir || pw->pw_dir[0] != '/') return std::nullopt;
    return std::string(pw->pw_dir);
}

} // namespace

TEST(UserFolders, OnlyAbsoluteValuesAreUsed) {
    const std::optional<std::string> fallback = databaseHome();
    // The slash is added only when missing: "/" gives "/.local/share", "/home/ann" gives
    // "/home/ann/.local/share".
    const std::optional<std::string> fallbackData =
        fallback ? std::optional(*fallback + (fallback->back() == '/' ? "" : "/") + ".local/share")
                 : std::nullopt;
    const struct {
        const char* home;
        const char* xdg;
        std::optional<std::string> expectedHome;
        std::optional<std::string> expectedData;
    } cases[] = {
        {"/home/ann", "/data/xdg", "/home/ann", "/data/xdg"},
        {"/home/ann", nullptr, "/home/ann", "/home/ann/.local/share"},
        {"/home/ann", "", "/home/ann", "/home/ann/.local/share"},
        {"/home/ann", "relative/xdg", "/home/ann", "/home/ann/.local/share"},
        {"/", nullptr, "/", "/.local/share"},
        // An unset, empty or relative home falls back to the user database, never to the working folder.
        {nullptr, nullptr, fallback, fallbackData},
        {"", nullptr, fallback, fallbackData},
        {"ann", nullptr, fallback, fallbackData},
        {"ann", "/data/xdg", fallback, "/data/xdg"},
    };
    for (const auto& c : cases) {
        // Declared inside the loop, so each case's variables are restored before the next case
        // sets its own.
        const ScopedEnv home("HOME", c.home);
        const ScopedEnv xdg("XDG_DATA_HOME", c.xdg);
        const std::string what = std::string(c.home ? c.home : "(unset)") + " " + (c.xdg ? c.xdg : "(unset)");
        EXPECT_EQ(UserFolders::home(), c.expectedHome) << what;
        EXPECT_EQ(UserFolders::dataHome(), c.expectedData) << what;
    }
}
