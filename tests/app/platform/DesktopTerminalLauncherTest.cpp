/*
 * Tests which terminal DesktopTerminalLauncher starts and the process starter it uses. The
 * launcher reads TERMINAL from an injected environment and hands each attempt to an injected
 * starter. When the starter returns false, the launcher tries the next candidate.
 * startDetachedProcess is also run for real to show that arguments pass unexpanded and that
 * failures are reported.
 */
#include "platform/linux/DesktopTerminalLauncher.h"
#include "TestSupport.h"
#include "fakes/EventWait.h"
#include "fakes/FakeEnvironment.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <set>

namespace fs = std::filesystem;

namespace {

// One recorded start request, compared field by field through the defaulted equality.
struct Start {
    std::string program;
    std::vector<std::string> arguments;
    std::string folder;
    friend bool operator==(const Start&, const Start&) = default;
};

TEST(DesktopTerminalLauncherTest, ChoosesTheUsersTerminalThenTheSystemDefault) {
    // tried lists, in order, every program the launcher should attempt.
    struct Case {
        const char* name;
        std::optional<QByteArray> terminal;
        std::set<std::string> failing;
        std::vector<std::string> tried;
    };
    // A blank inside TERMINAL is not split into arguments. An unset or empty variable falls back
    // to x-terminal-emulator, as does a TERMINAL program that fails to start.
    const Case cases[] = {
        {"$TERMINAL", QByteArray("kitty"), {}, {"kitty"}},
        {"$TERMINAL with a blank is one program", QByteArray("my term"), {}, {"my term"}},
        {"unset", std::nullopt, {}, {"x-terminal-emulator"}},
        {"empty", QByteArray(""), {}, {"x-terminal-emulator"}},
        {"$TERMINAL cannot start", QByteArray("missing"), {"missing"}, {"missing", "x-terminal-emulator"}},
    };
    for (const Case& c : cases) {
        auto environment = std::make_shared<hvtest::FakeEnvironment>();
        if (c.terminal) environment->set("TERMINAL", *c.terminal);
        std::vector<Start> starts;
        // The starter reports success per program, which drives the fallback.
        hv::DesktopTerminalLauncher launcher(environment, [&](const std::string& program,
                                                              const std::vector<std::string>& arguments,
                                                              const std::string& folder) {
            starts.push_back({program, arguments, folder});
            return !c.failing.contains(program);
        });
        // The folder is passed through byte for byte, even when it is not valid UTF-8.
        launcher.openTerminal("/data/caf\xe9");
        std::vector<Start> expected;
        for (const std::string& program : c.tried)
            expected.push_back({program, {}, "/data/caf\xe9"});
        EXPECT_EQ(starts, expected) << c.name;
    }
}

TEST(DesktopTerminalLauncherTest, StartsDetachedWithArgumentsInTheFolder) {
    hv::test::TempDir dir;
    // A folder name holding shell syntax would break any start that went through a shell.
    const fs::path folder = dir.mkdir("caf\xe9 $(x)");
    // The argument reaches the program as it stands: no shell expands it.
    ASSERT_TRUE(hv::startDetachedProcess("touch", {"marker; rm -rf x"}, folder.string()));
    // The child runs detached, so the test waits for its file to appear.
    EXPECT_TRUE(hvtest::processEventsUntil([&] { return fs::exists(folder / "marker; rm -rf x"); }));
    EXPECT_FALSE(hv::startDetachedProcess("hv-no-such-program", {}, folder.string()));
    // A missing working folder fails the start rather than running the program elsewhere.
    EXPECT_FALSE(hv::startDetachedProcess("touch", {"x"}, (dir.path() / "missing").string()));
    EXPECT_FALSE(fs::exists(dir.path() / "x"));
}

} // namespace
