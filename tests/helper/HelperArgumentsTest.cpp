/*
 * Checks the helper's command-line parsing against tables of accepted and refused inputs, each fed
 * to HelperArguments::parse inside an otherwise valid command line. The owner uid must be plain
 * unsigned decimal within 32 bits. A --fixed value splits at its last equals sign into a path and
 * a 64-bit byte count, and a later value for the same path wins. checkCaller decides whether the
 * owner uid matches the real caller.
 */
#include "HelperArguments.h"
#include "HelperFailure.h"

#include <gtest/gtest.h>

namespace hv {
namespace {

// Builds a command line that parse accepts as it stands: program name, verb, pipe, owner uid and
// paths file, with any options added after those five words.
std::vector<std::string> commandLine(const std::vector<std::string>& options, std::string uid = "501") {
    std::vector<std::string> args{"HalvenmoorHelper", "scan", "/p/result.pipe", std::move(uid),
                                  "/p/paths.txt"};
    args.insert(args.end(), options.begin(), options.end());
    return args;
}

TEST(HelperArguments, OwnerUidIsPlainDecimal) {
    struct Row {
        const char* text;
        std::optional<uint32_t> value;
    };
    // A single leading plus is allowed, and 4294967295 is the largest value taken; spaces on
    // either side, a minus sign, hex and a doubled plus are all refused.
    const Row rows[] = {{"501", 501},       {"+501", 501}, {"0", 0},     {"4294967295", 4294967295u},
                        {"4294967296", {}}, {"", {}},      {"+", {}},    {"-1", {}},
                        {" 5", {}},         {"5 ", {}},    {"0x10", {}}, {"++5", {}}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        if (row.value) {
            EXPECT_EQ(HelperArguments::parse(commandLine({}, row.text)).ownerUid, *row.value);
        } else {
            EXPECT_THROW((void)HelperArguments::parse(commandLine({}, row.text)), HelperFailure);
        }
    }
}

TEST(HelperArguments, FixedValuesSplitAtLastEquals) {
    struct Row {
        const char* value;
        std::optional<std::pair<std::string, uint64_t>> entry;
    };
    // Leading equals signs are dropped, and then the last equals sign separates path from count; a
    // value with no path, no count, or a count beyond UINT64_MAX is refused.
    const Row rows[] = {
        {"/a=12", std::pair<std::string, uint64_t>{"/a", 12}},
        {"/a=+12", std::pair<std::string, uint64_t>{"/a", 12}},
        {"/a=18446744073709551615", std::pair<std::string, uint64_t>{"/a", UINT64_MAX}},
        {"==/a=7", std::pair<std::string, uint64_t>{"/a", 7}}, // leading "=" are skipped
        {"/a=", {}},
        {"=12", {}},
        {"/a", {}},
        {"/a=1x", {}},
        {"/a=-5", {}},
        {"/a=18446744073709551616", {}},
        {"/a==5", std::pair<std::string, uint64_t>{"/a=", 5}},   // the path ends in "="
        {"/x=y=5", std::pair<std::string, uint64_t>{"/x=y", 5}}, // a path holding "=" stays whole
        {"/x=y=", {}},
        {"--fixed", {}},
        {"", {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.value);
        // parse takes a bad --fixed value without complaint, and the failure only appears when
        // fixedSizes is called, so the try block wraps that call alone.
        const auto arguments = HelperArguments::parse(commandLine({"--fixed", row.value}));
        if (row.entry) {
            const std::map<std::string, uint64_t> expected{*row.entry};
            EXPECT_EQ(arguments.fixedSizes(), expected);
        } else {
            try {
                (void)arguments.fixedSizes();
                ADD_FAILURE() << "accepted";
            } catch (const HelperFailure& failure) {
                EXPECT_STREQ(failure.what(), "bad --fixed value");
                EXPECT_EQ(failure.status(), 64);
            }
        }
    }
}

TEST(HelperArguments, LaterFixedSizeReplacesEarlier) {
    const auto arguments =
        HelperArguments::parse(commandLine({"--fixed", "/a=1", "--fixed", "/b=3", "--fixed", "/a=2"}));
    // The third --fixed repeats /a, so its 2 replaces the 1, while /b keeps its 3.
    const std::map<std::string, uint64_t> expected{{"/a", 2}, {"/b", 3}};
    EXPECT_EQ(arguments.fixedSizes(), expected);
}

TEST(HelperArguments, CallerIsPkexecUserOnlyWhenRoot) {
    struct Row {
        uint32_t realUid;
        const char* pkexecUid;
        uint32_t ownerUid;
        bool accepted;
    };
    // Columns are real uid, PKEXEC_UID (null when unset) and claimed owner uid. PKEXEC_UID names
    // the caller only when the real uid is 0, and then root itself no longer counts. A non-numeric
    // PKEXEC_UID is refused under root and ignored for an unprivileged caller.
    const Row rows[] = {
        {1000, nullptr, 1000, true}, {1000, nullptr, 0, false}, {0, "1000", 1000, true},
        {0, "1000", 0, false}, // under pkexec, root itself is not the caller
        {0, nullptr, 0, true},       {0, "abc", 0, false},      {1000, "0", 1000, true},
        {1000, "0", 0, false}, // an unprivileged caller's PKEXEC_UID means nothing
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message()
                     << row.realUid << " " << (row.pkexecUid ? row.pkexecUid : "-") << " " << row.ownerUid);
        if (row.accepted)
            EXPECT_NO_THROW(HelperArguments::checkCaller(row.ownerUid, row.realUid, row.pkexecUid));
        else
            EXPECT_THROW(HelperArguments::checkCaller(row.ownerUid, row.realUid, row.pkexecUid),
                         HelperFailure);
    }
}

} // namespace
} // namespace hv
