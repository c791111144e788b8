/*
 * Parses Linux mountinfo-style lines into entries: ids, major:minor device, root and mount point,
 * options, a variable run of optional fields ended by "-", then filesystem type, source and super
 * options. Octal escapes are decoded and malformed lines are skipped. A separate filter keeps only
 * the mounts still visible once later mounts cover earlier ones at the same point.
 */
#include "volumes/MountTable.h"

#include <gtest/gtest.h>

namespace hv {
namespace {

TEST(MountTableTest, DecodesEscapesAndOptionalFields) {
    // \040 is a space, \011 a tab, \012 a newline and \134 a backslash; the last line has no
    // trailing newline.
    const auto entries = MountTable::parse(
        "36 35 98:0 /mnt1 /mnt/a\\040b rw,noatime master:1 - ext3 /dev/root rw,errors=continue\n"
        "37 35 8:1 / /tab\\011nl\\012bs\\134end rw - ext4 /dev/sd\\040a1 rw\n"
        "38 35 8:2 / /keep\\x\\777\\04 rw shared:2 master:3 propagate_from:4 unbindable - xfs /dev/sdb rw\n"
        "39 35 0:44 / /plain rw - tmpfs tmpfs rw");
    ASSERT_EQ(entries.size(), 4u);

    EXPECT_EQ(entries[0].mountId, 36u);
    EXPECT_EQ(entries[0].parentId, 35u);
    EXPECT_EQ(entries[0].major, 98u);
    EXPECT_EQ(entries[0].minor, 0u);
    EXPECT_EQ(entries[0].root, "/mnt1");
    EXPECT_EQ(entries[0].mountPoint, "/mnt/a b");
    EXPECT_EQ(entries[0].optionalFields, std::vector<std::string>{"master:1"});
    EXPECT_EQ(entries[0].fsType, "ext3");
    EXPECT_EQ(entries[0].source, "/dev/root");
    EXPECT_EQ(entries[0].superOptions, "rw,errors=continue");

    EXPECT_EQ(entries[1].mountPoint, "/tab\tnl\nbs\\end");
    EXPECT_EQ(entries[1].source, "/dev/sd a1");
    EXPECT_TRUE(entries[1].optionalFields.empty());

    // Only a backslash with three octal digits of a byte value is an escape.
    EXPECT_EQ(entries[2].mountPoint, "/keep\\x\\777\\04");
    // Any number of optional fields may come before the "-" separator.
    EXPECT_EQ(entries[2].optionalFields,
              (std::vector<std::string>{"shared:2", "master:3", "propagate_from:4", "unbindable"}));
    EXPECT_EQ(entries[3].mountPoint, "/plain"); // last line without a newline
}

TEST(MountTableTest, SkipsMalformedLines) {
    // Each line breaks one rule; the blank line and a relative mount point are skipped as well.
    const char* bad[] = {
        "",
        "x 35 8:1 / /a rw - ext4 /dev/sda1 rw",       // id not a number
        "40 35 81 / /a rw - ext4 /dev/sda1 rw",       // device without colon
        "40 35 8:1 / /a rw ext4 /dev/sda1 rw",        // no separator
        "40 35 8:1 / /a rw - ext4 /dev/sda1",         // fields missing after the separator
        "40 35 8:1 / /a rw - ext4 /dev/sda1 rw more", // too many
        "40 35 8:1 / relative rw - ext4 /dev/sda1 rw",
    };
    std::string text;
    for (const char* line : bad)
        text += std::string(line) + "\n";
    text += "41 35 8:1 / /good rw - ext4 /dev/sda1 rw\n";
    // Only the valid line after them survives.
    const auto entries = MountTable::parse(text);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].mountPoint, "/good");
}

TEST(MountTableTest, OptionsAndSuperOptions) {
    const auto e =
        MountTable::parse("1 0 0:40 /@ / ro,relatime - btrfs /dev/sda2 rw,subvolid=256,subvol=/@\n")[0];
    // hasOption matches whole comma-separated options, so "r" does not match "ro".
    EXPECT_TRUE(e.hasOption("ro"));
    EXPECT_FALSE(e.hasOption("r"));
    EXPECT_EQ(e.superOption("subvol"), "/@");
    EXPECT_EQ(e.superOption("subvolid"), "256");
    // superOption returns the text after "key=", and an empty string when no key matches exactly;
    // "sub" matches neither subvol nor subvolid.
    EXPECT_EQ(e.superOption("sub"), "");
}

TEST(MountTableTest, VisibleDropsCoveredMountsAndTheirChildren) {
    const auto entries = MountTable::parse("1 0 8:1 / / rw - ext4 /dev/sda1 rw\n"
                                           "2 1 8:17 / /mnt rw - ext4 /dev/sdb1 rw\n"
                                           "3 2 8:33 / /mnt/inner rw - ext4 /dev/sdc1 rw\n"
                                           "4 1 8:49 / /mnt rw - ext4 /dev/sdd1 rw\n"
                                           "5 4 8:65 / /mnt/other rw - ext4 /dev/sde1 rw\n");
    std::vector<uint64_t> ids;
    for (const auto& e : MountTable::visible(entries))
        ids.push_back(e.mountId);
    // Mount 4 is a later mount at /mnt under the same parent as mount 2, so 2 and its child 3 are
    // hidden, while 5 under 4 stays.
    EXPECT_EQ(ids, (std::vector<uint64_t>{1, 4, 5}));
}

} // namespace
} // namespace hv
