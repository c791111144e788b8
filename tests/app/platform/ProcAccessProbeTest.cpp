/*
 * Tests ProcAccessProbe::fullAccess, which decides from a uid and the text of a status file
 * whether a process has full access. Uid 0 always does. Any other uid does only if its CapEff hex
 * mask holds CAP_DAC_OVERRIDE (bit 1) or CAP_DAC_READ_SEARCH (bit 2). The second test checks that
 * the constructor reads this text from a path, where a missing file means no access except for
 * root.
 */
#include "platform/linux/ProcAccessProbe.h"

#include <QTemporaryDir>
#include <fstream>
#include <gtest/gtest.h>

using hv::ProcAccessProbe;

namespace {

TEST(ProcAccessProbe, FullAccessFromUidOrReadSearchOrOverrideCapability) {
    // Only CapEff varies; the CapPrm and CapBnd lines hold other masks, so the parser must take
    // the CapEff line itself.
    const auto status = [](const std::string& capEff) {
        return "Name:\tx\nCapInh:\t0000000000000000\nCapPrm:\t00000000000000ff\nCapEff:\t" + capEff +
               "\nCapBnd:\t000001ffffffffff\n";
    };
    struct Case {
        uid_t uid;
        std::string text;
        bool full;
    };
    // Text that is not hex, empty, or longer than 16 digits gives no access, while upper-case hex
    // is accepted.
    const Case cases[] = {
        {0, "", true}, // root, whatever the status says
        {1000, status("0000000000000000"), false},
        {1000, status("0000000000000004"), true},  // CAP_DAC_READ_SEARCH
        {1000, status("0000000000000002"), true},  // CAP_DAC_OVERRIDE
        {1000, status("0000000000000001"), false}, // CAP_CHOWN only
        {1000, status("000001ffffffffff"), true},
        {1000, status("000001FFFFFFFFFB"), true}, // upper case, override without read-search
        {1000, status("zz"), false},
        {1000, status(""), false},
        {1000, status("00000000000000004"), false},             // more than 64 bits
        {1000, "Name:\tx\nCapPrm:\t0000000000000004\n", false}, // no CapEff line
        {1000, "", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ProcAccessProbe::fullAccess(c.uid, c.text), c.full) << c.uid << " " << c.text;
}

TEST(ProcAccessProbe, ReadsTheStatusFile) {
    QTemporaryDir dir;
    const std::string path = dir.filePath("status").toStdString();
    std::ofstream(path) << "CapEff:\t0000000000000004\n";
    EXPECT_TRUE(ProcAccessProbe(path, 1000).hasFullAccess());
    std::ofstream(path) << "CapEff:\t0000000000000000\n";
    EXPECT_FALSE(ProcAccessProbe(path, 1000).hasFullAccess());
    EXPECT_FALSE(ProcAccessProbe(dir.filePath("missing").toStdString(), 1000).hasFullAccess());
    EXPECT_TRUE(ProcAccessProbe(dir.filePath("missing").toStdString(), 0).hasFullAccess());
}

} // namespace
