// The helper run as a child process with inputs it must refuse: each row's exit status and exact message,
// and which check wins when several inputs are bad.

#include "HelperProcess.h"
#include "base/UniqueFd.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace hv::test {
namespace {

namespace fs = std::filesystem;

// The exact standard-error text expected for every malformed command line, a bad owner uid
// included, always paired with status 64.
const std::string usage = "HalvenmoorHelper: usage: HalvenmoorHelper scan <out-fifo> <owner-uid> "
                          "<paths-file> [--fixed <path>=<bytes>]...\n";
const std::string notOwned = "HalvenmoorHelper: out-fifo must be a named pipe owned by the caller\n";
const std::string badPaths = "HalvenmoorHelper: can't read paths file\n";
const std::string badCaller = "HalvenmoorHelper: owner-uid does not match the calling user\n";

// One refused invocation: how prepare alters the hand-off, the expected exit status and
// standard-error text, and environment entries for the child such as PKEXEC_UID.
struct CheckCase {
    const char* name;
    // Set for cases that must give a file to another user; RefusesWithStatusAndMessage skips them
    // unless it runs as root.
    bool needsRoot;
    /// Prepares the hand-off folder (a pipe and an empty paths file already exist) and returns the arguments.
    std::function<std::vector<std::string>(HandOff&)> prepare;
    int status;
    std::string message;
    std::vector<std::string> env = {};
};

// Keeps test listings readable: gtest would otherwise print the case as raw bytes.
void PrintTo(const CheckCase& c, std::ostream* os) {
    *os << c.name;
}

// The unchanged arguments; in h.args() index 0 is the verb, 1 the pipe, 2 the owner uid and 3 the
// paths file, as the cases below use them.
std::vector<std::string> plain(HandOff& h) {
    return h.args();
}

std::vector<std::string> withUid(HandOff& h, const std::string& uid) {
    auto args = h.args();
    args[2] = uid;
    return args;
}

// Removes the fifo HandOff made and lets make put something else, or nothing, at the same path, so
// the argument still names it.
std::vector<std::string> replacePipe(HandOff& h, const std::function<void(const std::string&)>& make) {
    fs::remove(h.fifo());
    make(h.fifo());
    return h.args();
}

// Same as replacePipe, but for the paths file.
std::vector<std::string> replacePaths(HandOff& h, const std::function<void(const std::string&)>& make) {
    fs::remove(h.pathsFile());
    make(h.pathsFile());
    return h.args();
}

// Taken together, the cases fix the order of checks: command line, then caller, then the pipe's
// type and ownership, then --fixed values, then the paths file. BadFixedValue and MissingPathsFile
// keep the same reader-less pipe that PipeWithoutReader fails on, so those checks also come before
// the pipe is opened.
const CheckCase cases[] = {
    // Command line (64).
    {"FourArguments", false,
     [](HandOff& h) {
         auto a = h.args();
         // Dropping the paths file leaves four words, one short of the required count.
         a.pop_back();
         return a;
     },
     64, usage},
    {"VerbInCapitals", false,
     [](HandOff& h) {
         auto a = h.args();
         // The verb is matched case-sensitively.
         a[0] = "SCAN";
         return a;
     },
     64, usage},
    {"UidLetters", false, [](HandOff& h) { return withUid(h, "abc"); }, 64, usage},
    {"UidNegative", false, [](HandOff& h) { return withUid(h, "-1"); }, 64, usage},
    {"UidBeyond32Bits", false, [](HandOff& h) { return withUid(h, "4294967296"); }, 64, usage},
    {"UidEmpty", false, [](HandOff& h) { return withUid(h, ""); }, 64, usage},
    {"FixedAsLastArgument", false, [](HandOff& h) { return h.args({"--fixed"}); }, 64,
     "HalvenmoorHelper: unexpected argument --fixed\n"},
    {"OtherWordAtOptionPosition", false,
     [](HandOff& h) {
         // An unrecognised word after a valid --fixed pair is named in the message.
         return h.args({"--fixed", "/a=1", "--verbose", "x"});
     },
     64, "HalvenmoorHelper: unexpected argument --verbose\n"},
    {"BadFixedValue", false,
     [](HandOff& h) {
         return h.args({"--fixed", "/a=1x"});
     },
     64, "HalvenmoorHelper: bad --fixed value\n"},

    // The caller (64, before anything else).
    {"UidOfAnotherUser", false, [](HandOff& h) { return withUid(h, std::to_string(::getuid() + 1)); }, 64,
     badCaller},
    {"UidOtherThanPkexecCaller", true, plain, 64, badCaller, {"PKEXEC_UID=65534"}},
    {"CallerCheckedBeforePipe", false,
     [](HandOff& h) {
         // Both the uid and the pipe are wrong here; getting badCaller shows that the caller is
         // checked first.
         auto a = withUid(h, std::to_string(::getuid() + 1));
         a[1] = "relative.pipe";
         return a;
     },
     64, badCaller},

    // The pipe (1).
    {"RelativePipe", false,
     [](HandOff& h) {
         auto a = h.args();
         a[1] = "result.pipe";
         return a;
     },
     1, "HalvenmoorHelper: out-fifo must be absolute\n"},
    {"MissingPipe", false, [](HandOff& h) { return replacePipe(h, [](auto&) {}); }, 1, notOwned},
    {"RegularFileAsPipe", false,
     [](HandOff& h) { return replacePipe(h, [](auto& p) { ::close(::creat(p.c_str(), 0600)); }); }, 1,
     notOwned},
    {"DirectoryAsPipe", false,
     [](HandOff& h) { return replacePipe(h, [](auto& p) { fs::create_directory(p); }); }, 1, notOwned},
    {"SymlinkToPipe", false,
     [](HandOff& h) {
         ::mkfifo((h.dir() / "real.pipe").c_str(), 0600);
         // The link points at a proper fifo in the same folder, so the refusal comes from the link
         // itself.
         return replacePipe(h, [&](auto& p) { fs::create_symlink(h.dir() / "real.pipe", p); });
     },
     1, notOwned},
    {"PipeOfAnotherUser", true,
     [](HandOff& h) {
         chownToNobody(h.fifo());
         return h.args();
     },
     1, notOwned},
    {"PipeInFolderOthersMayWrite", false,
     [](HandOff& h) {
         // Owner rights plus write for others, and nothing else; the pipe inside is refused
         // because others may write to its folder.
         fs::permissions(h.dir(), fs::perms::owner_all | fs::perms::others_write);
         return h.args();
     },
     1, notOwned},
    {"PipeInFolderOfAnotherUser", true,
     [](HandOff& h) {
         chownToNobody(h.dir());
         return h.args();
     },
     1, notOwned},
    {"PipeWithoutReader", false, plain, 1,
     std::string("HalvenmoorHelper: can't open out-fifo: ") + std::strerror(ENXIO) + "\n"},

    // The pipe is checked before the options and the paths file.
    {"BadPipeBeatsBadFixed", false,
     [](HandOff& h) {
         // With the pipe gone and the --fixed value bad, status 1 and notOwned show that the pipe
         // is checked first.
         fs::remove(h.fifo());
         return h.args({"--fixed", "/a=1x"});
     },
     1, notOwned},
    {"BadPipeBeatsUnreadablePathsFile", false,
     [](HandOff& h) {
         fs::remove(h.fifo());
         fs::remove(h.pathsFile());
         return h.args();
     },
     1, notOwned},
    {"BadFixedBeatsUnreadablePathsFile", false,
     [](HandOff& h) {
         // "=12" has no path; status 64 rather than badPaths shows that --fixed values are judged
         // before the paths file.
         fs::remove(h.pathsFile());
         return h.args({"--fixed", "=12"});
     },
     64, "HalvenmoorHelper: bad --fixed value\n"},

    // The paths file (1), refused before a byte of it is read.
    {"MissingPathsFile", false, [](HandOff& h) { return replacePaths(h, [](auto&) {}); }, 1, badPaths},
    {"PathsFileIsPipe", false,
     [](HandOff& h) { return replacePaths(h, [](auto& p) { ::mkfifo(p.c_str(), 0600); }); }, 1, badPaths},
    {"PathsFileIsDevice", false,
     [](HandOff& h) {
         auto a = h.args();
         // /dev/zero is a character device that anyone can read, so only its type can be the
         // reason for refusal.
         a[3] = "/dev/zero";
         return a;
     },
     1, badPaths},
    {"PathsFileIsSymlink", false,
     [](HandOff& h) {
         // The link's target is an ordinary file owned by the caller and holds one valid path, so
         // only the link is at fault.
         std::ofstream(h.dir() / "real.txt") << "/\n";
         return replacePaths(h, [&](auto& p) { fs::create_symlink(h.dir() / "real.txt", p); });
     },
     1, badPaths},
    {"PathsFileOfAnotherUser", true,
     [](HandOff& h) {
         chownToNobody(h.pathsFile());
         return h.args();
     },
     1, badPaths},
    {"PathsFileOverLimit", false,
     [](HandOff& h) {
         // 16u << 20 is 16777216, so the file is one byte past 16 MiB.
         fs::resize_file(h.pathsFile(), (16u << 20) + 1);
         return h.args();
     },
     1, badPaths},
    {"PathsFileNotUtf8", false,
     [](HandOff& h) {
         // The byte 0xff never occurs in UTF-8.
         h.writePaths("/tmp/\xff\n");
         return h.args();
     },
     1, badPaths},
    {"PathsFileWithNul", false,
     [](HandOff& h) {
         // The explicit length 8 keeps the NUL after "/tmp"; building from the bare literal would
         // stop at it.
         h.writePaths(std::string("/tmp\0/x\n", 8));
         return h.args();
     },
     1, badPaths},
};

class HelperChecks : public testing::TestWithParam<CheckCase> {};

TEST_P(HelperChecks, RefusesWithStatusAndMessage) {
    const CheckCase& row = GetParam();
    if (row.needsRoot && ::getuid() != 0) GTEST_SKIP() << "needs root to give files to another user";
    HandOff handOff;
    // Every case starts from a fifo and an empty paths file, which prepare then alters.
    handOff.makeFifo();
    handOff.writePaths("");
    const auto args = row.prepare(handOff);
    // runHelper starts the helper as a child with row.env and collects its exit status, standard
    // output and standard error.
    const HelperRun run = runHelper(args, row.env);
    EXPECT_EQ(run.status, row.status);
    EXPECT_EQ(run.err, row.message);
    // No refusal may write anything to standard output.
    EXPECT_EQ(run.out, "");
}

// Each instance is named after its row, so test names stay readable; gtest needs these names to be
// unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, HelperChecks, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<CheckCase>& info) {
                             return std::string(info.param.name);
                         });

/// Names in `dir` that were opened (not merely looked up or held by O_PATH) while `run` ran.
std::vector<std::string> namesOpenedDuring(const fs::path& dir, const std::function<void()>& run) {
    // Non-blocking, so once the queued events are drained, read fails instead of waiting and the
    // loop below ends.
    const UniqueFd watch(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    // A failed setup fails the test, so an empty list returned here can't pass as "nothing was
    // opened".
    if (!watch || ::inotify_add_watch(watch.get(), dir.c_str(), IN_OPEN) < 0) {
        const int error = errno;
        ADD_FAILURE() << "inotify: " << std::strerror(error)
                      << (error == EMFILE ? " (this user's fs.inotify.max_user_instances may be used up by "
                                            "other programs)"
                                          : "");
        return {};
    }
    // The watch exists before run starts, so every open during the run is queued and read
    // afterwards.
    run();
    std::vector<std::string> names;
    // Aligned so that records can be read through inotify_event pointers.
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(watch.get(), buffer, sizeof buffer);
        // A result of 0, or -1 with EAGAIN once the queue is empty, ends the reading.
        if (got <= 0) break;
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            // Events for the watched folder itself carry no name (len 0) and are left out.
            if (event->len > 0) names.emplace_back(event->name);
            // Each record is a header plus len bytes of NUL-padded name; with Linux's 16-byte
            // header, len 16 moves on 32 bytes.
            at += ssize_t(sizeof(inotify_event) + event->len);
        }
    }
    return names;
}

// Root opening a device can rewind a tape or hang up a line, and a pipe can stall it: such a paths file
// must be refused on what its inode says, before any real open.
TEST(HelperPathsFile, ThatIsNoFileIsNeverOpened) {
    struct Row {
        const char* name;
        bool needsRoot;
        std::function<int(const char*)> make;
    };
    const Row rows[] = {
        {"pipe", false, [](const char* p) { return ::mkfifo(p, 0600); }},
        {"character device", true, [](const char* p) { return ::mknod(p, S_IFCHR | 0600, makedev(1, 3)); }},
        {"folder", false, [](const char* p) { return ::mkdir(p, 0700); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Rows that need root are passed over with continue, so the remaining rows still run.
        if (row.needsRoot && ::getuid() != 0) continue;
        HandOff handOff;
        // A proper fifo lets the run get past the pipe checks to the paths file.
        handOff.makeFifo();
        ASSERT_EQ(row.make(handOff.pathsFile().c_str()), 0) << std::strerror(errno);
        HelperRun run;
        // run is filled inside the lambda so it can be checked after the watch is drained.
        const auto opened = namesOpenedDuring(handOff.dir(), [&] { run = runHelper(handOff.args()); });
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, badPaths);
        // No IN_OPEN event for paths.txt means the helper refused it on its inode alone; the
        // status and message above show that it was refused at all.
        EXPECT_EQ(std::count(opened.begin(), opened.end(), "paths.txt"), 0);
    }
}

} // namespace
} // namespace hv::test
