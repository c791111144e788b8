/*
 * Checks how Firmlinks reads a firmlink list into a Table of data-volume targets and their
 * ancestor folders, falls back to a built-in table of 14 targets when the list is missing or gives
 * nothing usable, and maps paths between the data volume and the root.
 */
#include "scan/Firmlinks.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace hv;
using namespace hv::test;

namespace {

// Writes text byte for byte to a file in dir and loads it, so each test controls the exact
// separators and bytes the parser sees.
Firmlinks::Table tableFrom(const TempDir& dir, const std::string& text) {
    const auto path = dir.path() / "firmlinks";
    std::ofstream(path, std::ios::binary) << text;
    return Firmlinks::Table::load(path.string());
}

const std::string d = "/System/Volumes/Data";

} // namespace

TEST(Firmlinks, ReadsTwoFieldLinesAndTheirParents) {
    TempDir dir;
    // Only lines with exactly two tab-separated fields count; tab runs and spaces around fields
    // are ignored, so the last line still gives /System/Library/Caches, while /one-field and the
    // three-field /a line are dropped.
    const auto t = tableFrom(dir, "/Applications\tApplications\n\n"
                                  "/usr/local\tusr/local \n"
                                  "/one-field\n"
                                  "/a\tb\tc\n"
                                  "\t/System/Library/Caches\t\t System/Library/Caches\t\n");
    EXPECT_EQ(t.dataTargets,
              (Firmlinks::PathSet{d + "/Applications", d + "/usr/local", d + "/System/Library/Caches"}));
    // Parents hold every ancestor of each target down to d itself: d/System/Library/Caches adds
    // d/System/Library, d/System and d.
    EXPECT_EQ(t.parentsOfTargets, (Firmlinks::PathSet{d, d + "/usr", d + "/System", d + "/System/Library"}));
}

TEST(Firmlinks, FallsBackToBuiltInTargets) {
    TempDir dir;
    const Firmlinks::Table missing = Firmlinks::Table::load((dir.path() / "absent").string());
    const Firmlinks::Table useless = tableFrom(dir, "/only-one-field\n/another\n");
    const Firmlinks::Table notUtf8 = tableFrom(dir, "/Users\tUs\xff\n");
    for (const auto* t : {&missing, &useless, &notUtf8}) {
        EXPECT_EQ(t->dataTargets.size(), 14u);
        EXPECT_TRUE(t->dataTargets.contains(d + "/System/Library/PreinstalledAssetsV2"));
        EXPECT_TRUE(t->parentsOfTargets.contains(d + "/System/Library"));
    }
    // Linux has no list: the process-wide table is the built-in one.
    EXPECT_EQ(Firmlinks::dataTargets(), missing.dataTargets);
}

TEST(Firmlinks, IsFirmlinkedAndPathInScanOfRoot) {
    const struct {
        const char* name;
        std::string folder;
        bool expected;
    } firmlinked[] = {
        {"Users", d, true},
        {"Users", d + "/Users", false},
        {"Caches", d + "/System/Library", true},
        {"Fonts", d + "/System/Library", false},
        {"Users", "/", false},
    };
    for (const auto& c : firmlinked)
        EXPECT_EQ(Firmlinks::isFirmlinked(c.name, c.folder), c.expected) << c.folder << " " << c.name;

    // Paths under a data target are rewritten to their root form; d/Usersfoo only shares a prefix
    // with d/Users and d/usr/lib is not under d/usr/local, so both stay as they are.
    const std::pair<std::string, std::string> paths[] = {
        {d + "/Users/me/file", "/Users/me/file"},
        {d + "/Users", "/Users"},
        {d + "/Usersfoo", d + "/Usersfoo"},
        {d + "/usr/local/bin", "/usr/local/bin"},
        {d + "/usr/lib", d + "/usr/lib"},
        {d, d},
        {"/Users/me", "/Users/me"},
    };
    for (const auto& [in, out] : paths)
        EXPECT_EQ(Firmlinks::pathInScanOfRoot(in), out) << in;
}
