/*
 * Checks the rules that turn device facts into a VolumeKind, order a volume list and derive
 * VolumeInfo's figures and text, all with values built in memory and no files. Each test runs a
 * table of cases through one call: label and isNetwork, VolumeCatalog::classify, sortVolumes, the
 * capacity methods, descriptor, recommendedWorkerCount, and equality with hashing.
 */
#include "volumes/VolumeCatalog.h"
#include "volumes/VolumeInfo.h"
#include "volumes/VolumeKind.h"

#include <gtest/gtest.h>

#include <unordered_set>

namespace hv {
namespace {

// Only the share kinds and the plain network disk count as network. other("zfs") is labelled "zfs
// volume", and two other kinds are equal only when their names are.
TEST(VolumeKindTest, LabelsAndNetworkFlags) {
    struct Case {
        VolumeKind kind;
        const char* label;
        bool network;
    };
    const Case cases[] = {
        {VolumeKind::startupDisk, "startup disk", false},
        {VolumeKind::localDisk, "local disk", false},
        {VolumeKind::usbDisk, "USB disk", false},
        {VolumeKind::thunderboltDisk, "Thunderbolt disk", false},
        {VolumeKind::fireWireDisk, "FireWire disk", false},
        {VolumeKind::sdCard, "SD card", false},
        {VolumeKind::diskImage, "disk image", false},
        {VolumeKind::dvd, "DVD", false},
        {VolumeKind::cd, "data CD", false},
        {VolumeKind::bluRay, "Blu-ray disk", false},
        {VolumeKind::ntfsDisk, "NTFS disk", false},
        {VolumeKind::fatDisk, "FAT disk", false},
        {VolumeKind::timeMachine, "Time Machine volume", false},
        {VolumeKind::appleShare, "Apple network share", true},
        {VolumeKind::smbShare, "Windows network share", true},
        {VolumeKind::nfsShare, "NFS network disk", true},
        {VolumeKind::webDAVShare, "WebDAV network share", true},
        {VolumeKind::networkDisk, "network disk", true},
        {VolumeKind::other("zfs"), "zfs volume", false},
    };
    // The set must end up as large as the table: no two listed kinds may compare or hash as the
    // same element.
    std::unordered_set<VolumeKind> distinct;
    for (const Case& c : cases) {
        EXPECT_EQ(c.kind.label(), c.label);
        EXPECT_EQ(c.kind.isNetwork(), c.network) << c.label;
        distinct.insert(c.kind);
    }
    EXPECT_EQ(distinct.size(), std::size(cases));
    EXPECT_EQ(VolumeKind::other("zfs"), VolumeKind::other("zfs"));
    EXPECT_NE(VolumeKind::other("zfs"), VolumeKind::other("xfs"));
}

// The cases fix the order of checks. Root comes first. Network file system types apply whatever
// the locality, and an unknown type on a non-local volume is a network disk. A disk-image model or
// virtual interface beats USB. Media names are tested BD, then DVD, then CD, case-sensitively. A
// backups folder comes before the file system type.
TEST(VolumeClassifyTest, PrecedenceTable) {
    struct Case {
        const char* what;
        bool isRoot;
        bool isLocal;
        DeviceDescription d;
        VolumeKind expected;
    };
    // Any field not given stays empty or false, which the cases use as "no model", "no protocol"
    // and "no media".
    const auto desc = [](std::string fs, std::string model = "", std::string protocol = "",
                         std::string media = "", bool backups = false) {
        DeviceDescription d;
        d.fileSystemType = std::move(fs);
        d.model = std::move(model);
        d.protocol = std::move(protocol);
        d.media = std::move(media);
        d.hasBackupsFolder = backups;
        return d;
    };
    // An ext4 device whose volumeKind says "SMBFS" becomes an SMB share. volumeKind is lower-cased
    // before the comparison, while fileSystemType "SMBFS" is compared as it is and matches
    // nothing.
    DeviceDescription upperKind = desc("ext4");
    upperKind.volumeKind = "SMBFS";
    const Case cases[] = {
        {"root wins over everything", true, false, desc("smbfs", "", "USB"), VolumeKind::startupDisk},
        {"smbfs whatever the locality", false, true, desc("smbfs"), VolumeKind::smbShare},
        {"cifs", false, false, desc("cifs"), VolumeKind::smbShare},
        {"afpfs", false, false, desc("afpfs"), VolumeKind::appleShare},
        {"nfs", false, false, desc("nfs"), VolumeKind::nfsShare},
        {"webdav", false, false, desc("webdav"), VolumeKind::webDAVShare},
        {"unknown type, not local", false, false, desc("fuse.sshfs"), VolumeKind::networkDisk},
        {"description kind is lower-cased", false, true, upperKind, VolumeKind::smbShare},
        {"type name compared unchanged", false, true, desc("SMBFS"), VolumeKind::localDisk},
        {"disk image model in any case, even on USB", false, true, desc("ext4", "Apple DISK image", "USB"),
         VolumeKind::diskImage},
        {"virtual interface", false, true, desc("ext4", "", "Virtual Interface"), VolumeKind::diskImage},
        {"BD before DVD", false, true, desc("udf", "", "", "BD-ROM DVD"), VolumeKind::bluRay},
        {"DVD before CD", false, true, desc("udf", "", "", "DVD+CD"), VolumeKind::dvd},
        {"CD", false, true, desc("iso9660", "", "", "CD-ROM"), VolumeKind::cd},
        {"media test is case-sensitive", false, true, desc("udf", "", "", "dvd"), VolumeKind::localDisk},
        {"Time Machine disk on USB", false, true, desc("exfat", "", "USB", "", true),
         VolumeKind::timeMachine},
        {"NTFS stick", false, true, desc("ntfs", "", "USB"), VolumeKind::ntfsDisk},
        {"exFAT stick on USB", false, true, desc("exfat", "", "USB"), VolumeKind::fatDisk},
        {"ext4 on USB", false, true, desc("ext4", "", "USB"), VolumeKind::usbDisk},
        {"exFAT on Thunderbolt", false, true, desc("exfat", "", "Thunderbolt"), VolumeKind::thunderboltDisk},
        {"FireWire", false, true, desc("ext4", "", "FireWire"), VolumeKind::fireWireDisk},
        {"SD card", false, true, desc("ext4", "", "Secure Digital"), VolumeKind::sdCard},
        {"exFAT, no protocol", false, true, desc("exfat"), VolumeKind::fatDisk},
        {"msdos, no protocol", false, true, desc("msdos"), VolumeKind::fatDisk},
        {"plain local disk", false, true, desc("ext4"), VolumeKind::localDisk},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VolumeCatalog::classify(c.isRoot, c.isLocal, c.d), c.expected) << c.what;
}

// Gives each volume a path of the form /media/NAME, so that ties in name can still be told apart
// by path.
VolumeInfo named(std::string name, bool isRoot = false) {
    VolumeInfo v;
    v.path = "/media/" + name;
    v.name = std::move(name);
    v.isRoot = isRoot;
    return v;
}

// "Zz" sorts first only because it is the root. The others sort by lower-cased name, with "Backup"
// between "archive" and "zeta".
TEST(VolumeOrderTest, RootFirstThenLowerCasedNamesStable) {
    std::vector<VolumeInfo> volumes{named("zeta"),    named("Backup"), named("Zz", true),
                                    named("archive"), named("SAME"),   named("same")};
    // Marks the second of the two names that are equal once lower-cased ("SAME" and "same"), to
    // check that the sort is stable.
    volumes[5].path = "/second";
    VolumeCatalog::sortVolumes(volumes);
    std::vector<std::string> order;
    for (const auto& v : volumes)
        order.push_back(v.name);
    EXPECT_EQ(order, (std::vector<std::string>{"Zz", "archive", "Backup", "SAME", "same", "zeta"}));
    EXPECT_EQ(volumes[4].path, "/second"); // equal lower-cased names keep the table order
}

// In these cases, used bytes are total minus available, never below 0. Free bytes are the larger
// of available and important. The fraction is (total - free) / total, which gives 0.6 for 1000 and
// 400. A zero total gives 0.
TEST(VolumeInfoTest, CapacityFigures) {
    struct Case {
        int64_t total, available, important;
        int64_t used, free;
        double fraction;
    };
    const Case cases[] = {
        {1000, 250, 250, 750, 250, 0.75},
        {1000, 250, 400, 750, 400,
         0.6}, // the fraction counts the larger free figure, the byte count does not
        {0, 0, 0, 0, 0, 0.0},
        {100, 150, 150, 0, 150, -0.5}, // available above total: used floors at 0
        {INT64_MAX, INT64_MIN, 0, INT64_MAX, 0, 1.0},
    };
    for (const Case& c : cases) {
        VolumeInfo v;
        v.totalCapacity = c.total;
        v.availableCapacity = c.available;
        v.importantAvailableCapacity = c.important;
        EXPECT_EQ(v.usedBytes(), c.used) << c.total << "/" << c.available;
        EXPECT_EQ(v.freeBytes(), c.free);
        EXPECT_DOUBLE_EQ(v.usedFraction(), c.fraction);
    }
}

// The words come in a fixed order: "encrypted", then "read-only", then the label. The cases show
// "read-only" left out for a startup disk, a DVD and a disk image.
TEST(VolumeInfoTest, Descriptors) {
    struct Case {
        VolumeKind kind;
        bool isRoot, encrypted, readOnly;
        const char* expected;
    };
    const Case cases[] = {
        {VolumeKind::startupDisk, true, true, true, "encrypted startup disk"},
        {VolumeKind::dvd, false, false, true, "DVD"},
        {VolumeKind::diskImage, false, true, true, "encrypted disk image"},
        {VolumeKind::localDisk, false, false, true, "read-only local disk"},
        {VolumeKind::usbDisk, false, true, true, "encrypted read-only USB disk"},
        {VolumeKind::smbShare, false, false, false, "Windows network share"},
    };
    for (const Case& c : cases) {
        VolumeInfo v;
        v.kind = c.kind;
        v.isRoot = c.isRoot;
        v.isEncrypted = c.encrypted;
        v.isReadOnly = c.readOnly;
        EXPECT_EQ(v.descriptor(), c.expected);
    }
}

// For local disks that are solid state or of unknown type: 4 processors give 4 workers, 6 give 4,
// 9 give 6, 16 give 10 and 24 give 12. Rotational disks and network kinds stay at 4. DVD and
// Blu-ray stay at 2, even when marked solid state.
TEST(VolumeInfoTest, WorkerCounts) {
    struct Case {
        VolumeKind kind;
        std::optional<bool> solidState;
        int processors;
        int expected;
    };
    const Case cases[] = {
        {VolumeKind::localDisk, true, 4, 4},
        {VolumeKind::localDisk, true, 16, 10},
        {VolumeKind::localDisk, true, 24, 12},
        {VolumeKind::localDisk, std::nullopt, 16, 10},
        {VolumeKind::localDisk, true, 6, 4},
        {VolumeKind::localDisk, true, 9, 6},
        {VolumeKind::localDisk, false, 24, 4},
        {VolumeKind::smbShare, true, 24, 4},
        {VolumeKind::networkDisk, std::nullopt, 24, 4},
        {VolumeKind::dvd, std::nullopt, 24, 2},
        {VolumeKind::bluRay, true, 24, 2},
        {VolumeKind::cd, false, 24, 4}, // a known rotational medium is matched first
    };
    for (const Case& c : cases) {
        VolumeInfo v;
        v.kind = c.kind;
        v.isSolidState = c.solidState;
        EXPECT_EQ(v.recommendedWorkerCount(c.processors), c.expected)
            << c.kind.label() << " " << c.processors << " processors";
    }
}

// Each copy changes one field from base, and every copy must differ from it; an unchanged copy
// must be equal to base and give the same hash.
TEST(VolumeInfoTest, EqualityCoversEveryField) {
    const VolumeInfo base = named("a");
    std::vector<VolumeInfo> changed(14, base);
    changed[0].url = "file:///x";
    changed[1].path = "/x";
    changed[2].name = "x";
    changed[3].totalCapacity = 1;
    changed[4].availableCapacity = 1;
    changed[5].importantAvailableCapacity = 1;
    changed[6].isRoot = true;
    changed[7].isEncrypted = true;
    changed[8].isReadOnly = true;
    changed[9].isLocal = false;
    changed[10].isInternal = true;
    changed[11].isEjectable = true;
    changed[12].kind = VolumeKind::dvd;
    changed[13].isSolidState = false; // absent differs from known
    for (size_t i = 0; i < changed.size(); ++i)
        EXPECT_NE(changed[i], base) << "field " << i;
    const VolumeInfo copy = base;
    EXPECT_EQ(copy, base);
    EXPECT_EQ(std::hash<VolumeInfo>{}(copy), std::hash<VolumeInfo>{}(base));
}

} // namespace
} // namespace hv
