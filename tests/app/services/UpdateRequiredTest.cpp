/*
 * Checks how the installed version is measured against a remote minimum. It covers splitting a
 * version string into numeric components, then the required/not-required answer for installed and
 * minimum pairs read through RemoteSettings. Finally it checks that AppUpdateService answers and
 * notifies its observer without ever running its updater factory. Each table-driven loop opens a
 * SCOPED_TRACE so a failure names its input.
 */
#include "services/UpdateRequired.h"
#include "fakes/FakeEnvironment.h"
#include "services/AppUpdateService.h"
#include "services/RemoteSettings.h"

#include <gtest/gtest.h>

using namespace hv;

// The table shows the splitting rules. Each dot-separated piece keeps only its leading ASCII
// digits ("2.0b3" gives "2", "0"). A non-empty piece with none becomes "0" ("-1.2" gives "0",
// "2"). Empty pieces disappear ("1..2" gives "1", "2"). Leading zeros go ("007" gives "7"). Digit
// runs longer than 64 bits stay as text.
TEST(UpdateRequired, VersionComponents) {
    struct Case {
        const char* text;
        QStringList components;
    };
    const Case cases[] = {
        {"1.2.10", {"1", "2", "10"}},
        {"2.0b3", {"2", "0"}},
        {"beta2.1", {"0", "1"}},
        {"1.0 (45)", {"1", "0"}},
        {"1..2", {"1", "2"}},
        {".5", {"5"}},
        {"", {}},
        {"007.00", {"7", "0"}},
        {"99999999999999999999.1", {"99999999999999999999", "1"}},
        {"-1.2", {"0", "2"}},
        {"\u0661.2", {"0", "2"}}, // an Arabic-Indic digit is numeric but not ASCII
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(UpdateRequired::versionComponents(QString::fromUtf8(c.text)), c.components);
    }
}

// The pairs show that components compare as numbers, not text: "10.1" is above "2", and "2.010" is
// above "2.9". Whitespace around the remote minimum does not count. Pre-release, build and "v"
// spellings follow the precedence order.
TEST(UpdateRequired, ComparesInstalledWithTheRemoteMinimum) {
    struct Case {
        const char* installed;
        const char* minimum; ///< nullptr: no remote value
        bool force;
        bool required;
    };
    const Case cases[] = {
        {"1.0.9", "1.0.10", false, true},
        {"1.0.0", "1.0", false, false},
        {"1.0", "1.0.1", false, true},
        {"10.1", "2", false, false},
        {"1.1.9", " 1.2.0\n", false, true},
        {"1.2.0", " 1.2.0\n", false, false},
        {"1.0", "   ", false, false},
        {"1.0", "beta", false, false},
        {"", "0.0.1", false, true}, // no installed version counts as "0"
        {"", "0", false, false},
        // Numbers beyond 64 bits stay numbers.
        {"1.0", "99999999999999999999", false, true},
        {"99999999999999999999", "100000000000000000000", false, true},
        {"100000000000000000000.0", "99999999999999999999.9", false, false},
        {"18446744073709551617", "18446744073709551616", false, false},
        {"2.010", "2.9", false, false},
        // The updater's order: a pre-release is below its release, and a "v" does not hide the numbers.
        {"2.0.0-rc1", "2.0.0", false, true},
        {"2.0.0", "2.0.0-rc1", false, false},
        {"2.0.0+build.5", "2.0.0", false, false},
        {"1.9", "v2.0", false, true},
        {"2.0", "v2.0", false, false},
        {"1.0", nullptr, false, false},
        {"9.9", nullptr, true, true}, // HV_FORCE_UPDATE, even empty, blocks without a minimum
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.installed) + " vs " + (c.minimum ? c.minimum : "(none)"));
        hvtest::FakeEnvironment environment;
        if (c.force) environment.set("HV_FORCE_UPDATE", "");
        RemoteSettings remote;
        // The minimum goes into a small JSON document; its newline is written as the escape "\n"
        // so the document still parses.
        if (c.minimum) {
            const QByteArray document =
                "{\"minimum_app_version\":\"" + QByteArray(c.minimum).replace("\n", "\\n") + "\"}";
            // Activation may refuse a blank minimum; that is the only failure allowed, and the
            // case then checks the path with no remote value.
            ASSERT_TRUE(remote.activate(*RemoteValues::parse(document)) ||
                        QByteArray(c.minimum).trimmed().isEmpty());
        }
        EXPECT_EQ(UpdateRequired::isUpdateRequired(environment, remote, QString::fromUtf8(c.installed)),
                  c.required);
    }
}

TEST(AppUpdateService, TellsTheRootViewWhenTheRemoteMinimumMayHaveChanged) {
    hvtest::FakeEnvironment environment;
    RemoteSettings remote;
    bool made = false;
    // The factory records in `made` whether it ever ran, and it yields no updater.
    AppUpdateService service(
        [&] {
            made = true;
            return std::unique_ptr<AppUpdater>();
        },
        environment, remote, QStringLiteral("1.0"));
    int changes = 0;
    service.setRequirementObserver([&] { ++changes; });
    EXPECT_FALSE(service.isUpdateRequired());
    // After activation and raiseVersion together, the observer must have run exactly once.
    ASSERT_TRUE(remote.activate(*RemoteValues::parse(R"({"minimum_app_version":"1.1"})")));
    remote.raiseVersion();
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(service.isUpdateRequired()); // answered before the updater exists
    EXPECT_FALSE(made);
    // The factory yields no updater here, so the check must do nothing harmful, and the service
    // then reports that it cannot check.
    service.checkForUpdates(); // nothing to ask yet, and nothing breaks
    EXPECT_FALSE(service.canCheckForUpdates());
}
