/*
 * Builds a fake Linux machine inside a temporary directory (a mountinfo file, a sysfs tree, /dev
 * links and udev data) and checks what VolumeCatalog and APFSContainer report from it. FakeMachine
 * writes every file in its constructor and points SystemRoots at them. A test then either reads
 * that layout as it is or first replaces mountinfo or one root. Some tests pair a made-up table
 * with the real mount id of a temporary directory, and one live test compares the real root volume
 * with df.
 */
#include "volumes/VolumeCatalog.h"
#include "SystemFixtures.h"
#include "TestSupport.h"
#include "volumes/APFSContainer.h"
#include "volumes/MountTable.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace hv {
namespace {

// A machine as the mount table, sysfs, /dev and udev show it: an SSD (sda) holding "/" and a LUKS
// partition, a rotational disk (sdb) with a btrfs file system, a USB stick and a USB disk, a loop image,
// a DVD drive, network shares and the usual pseudo file systems.
constexpr const char* kMountInfo =
    "21 1 8:2 / / rw,relatime shared:1 - ext4 /dev/sda2 rw\n"
    "22 21 0:20 / /proc rw,nosuid,nodev,noexec,relatime shared:12 - proc proc rw\n"
    "23 21 0:21 / /sys rw,nosuid shared:7 - sysfs sysfs rw\n"
    "24 21 0:5 / /dev rw,nosuid shared:2 - devtmpfs udev rw,size=8000k,mode=755\n"
    "25 21 0:25 / /run rw,nosuid,nodev shared:5 - tmpfs tmpfs rw,mode=755\n"
    "26 23 0:26 / /sys/fs/cgroup rw shared:9 - cgroup2 cgroup2 rw\n"
    "27 21 7:0 / /snap/core22/1380 ro,nodev,relatime shared:30 - squashfs /dev/loop0 ro\n"
    "28 21 0:40 /@data /data rw,relatime shared:40 - btrfs /dev/sdb1 rw,ssd,subvolid=256,subvol=/@data\n"
    "29 21 0:40 /@media /srv/media\\040library rw,relatime shared:41 - btrfs /dev/sdb1 "
    "rw,ssd,subvolid=257,subvol=/@media\n"
    "30 21 0:40 /@data/projects /home/u/projects rw,relatime shared:40 - btrfs /dev/sdb1 "
    "rw,ssd,subvolid=256,subvol=/@data\n"
    "31 21 253:0 / /mnt/vault rw,relatime shared:50 - ext4 /dev/mapper/luks-1234 rw\n"
    "32 25 8:33 / /media/u/STICK rw,nosuid,nodev,relatime shared:60 master:7 - vfat /dev/sdc1 rw,fmask=0022\n"
    "33 25 8:49 / /media/u/Passport rw,nosuid,nodev,relatime shared:61 - ext4 /dev/sdd1 rw\n"
    "34 21 7:1 / /mnt/image ro,relatime shared:62 - ext4 /dev/loop1 ro\n"
    "35 21 8:2 /home/u/shared /mnt/shared rw,relatime shared:1 - ext4 /dev/sda2 rw\n"
    "36 21 8:2 / /mnt/again rw,relatime shared:1 - ext4 /dev/sda2 rw\n"
    "37 21 0:50 / /mnt/nas rw,relatime shared:70 - nfs4 nas:/export rw,vers=4.2\n"
    "38 21 0:50 /sub /mnt/nas-sub rw,relatime shared:70 - nfs4 nas:/export rw,vers=4.2\n"
    "39 21 0:51 / /mnt/win rw,relatime shared:71 - cifs //server/share rw\n"
    "40 25 11:0 / /media/u/DISC ro,nosuid,nodev,relatime shared:72 - udf /dev/sr0 ro\n"
    "41 21 8:65 / /mnt/usb rw - ext4 /dev/sde1 rw\n"
    "42 21 0:52 / /mnt/usb rw - tmpfs tmpfs rw\n"
    "43 21 0:53 / /var/lib/docker/overlay2/x/merged rw - overlay overlay rw,lowerdir=/a\n"
    "44 21 0:40 /@media /mnt/media2 rw,relatime - btrfs /dev/sdb1 rw,ssd,subvolid=257,subvol=/@media\n";

// The directory name under sys/fs/btrfs that the fixture creates; the tests only compare it with
// what btrfsUuid returns for /dev/sdb1.
constexpr const char* kBtrfsUuid = "0b4e5a1c-1111-4222-8333-944455556666";

class FakeMachine {
public:
    // Every root is a plain string naming a path in the temporary directory, so a test can point
    // one of them elsewhere after construction, as the missing-table and missing-sysfs tests do.
    FakeMachine() {
        roots.mountInfo = (m_dir.path() / "mountinfo").string();
        roots.sys = (m_dir.path() / "sys").string();
        roots.dev = (m_dir.path() / "dev").string();
        roots.udevData = (m_dir.path() / "udev").string();
        put("mountinfo", kMountInfo);

        // Each partition's dev file holds the same major:minor pair as its line in kMountInfo
        // (sda2 is 8:2, like the "/" mount). This ties a mount to a directory in this sysfs tree.
        const std::string ata = "sys/devices/pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0/block/";
        // sda is neither rotational nor removable; the expectations below show "/" and the vault
        // on it as solid state with 10 workers on 16 processors.
        disk(ata + "sda", "0", "0", "Samsung SSD 870");
        partition(ata + "sda/sda2", "8:2");
        partition(ata + "sda/sda3", "8:3");
        const std::string ata2 = "sys/devices/pci0000:00/0000:00:17.0/ata2/host1/target1:0:0/1:0:0:0/block/";
        // sdb is rotational and fixed, which the expectations show as isSolidState false and 4
        // workers for both btrfs subvolume mounts.
        disk(ata2 + "sdb", "1", "0", "WDC WD40EFRX");
        partition(ata2 + "sdb/sdb1", "8:17");
        const std::string usb =
            "sys/devices/pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host6/target6:0:0/6:0:0:0/block/";
        // sdc is rotational and removable under a USB path; its vfat partition carries the label
        // link that names it "My Stick".
        disk(usb + "sdc", "1", "1", "Cruzer Blade");
        partition(usb + "sdc/sdc1", "8:33");
        const std::string usb3 =
            "sys/devices/pci0000:00/0000:00:14.0/usb3/3-2/3-2:1.0/host7/target7:0:0/7:0:0:0/block/";
        disk(usb3 + "sdd", "1", "0", "My Passport 25E2");
        partition(usb3 + "sdd/sdd1", "8:49");

        // The device-mapper node that mount 31 names as 253:0. Its slaves link leads to sda3 on
        // the SSD, and the expectations show /mnt/vault as encrypted, internal and solid state.
        const std::string dm = "sys/devices/virtual/block/dm-0";
        put(dm + "/dev", "253:0\n");
        put(dm + "/dm/uuid", "CRYPT-LUKS2-3f2a9c0e8d7b4a6f9e1d2c3b4a596877-luks-1234\n");
        put(dm + "/queue/rotational", "0\n");
        link(dm + "/slaves/sda3",
             "../../../../pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0/block/sda/sda3");
        registerDevice("dm-0", "253:0", "../../devices/virtual/block/dm-0");

        // The loop device behind the read-only /mnt/image mount; the expectations show it as a
        // solid-state, ejectable disk image.
        const std::string loop = "sys/devices/virtual/block/loop1";
        put(loop + "/dev", "7:1\n");
        put(loop + "/loop/backing_file", "/home/u/disk.img\n");
        put(loop + "/queue/rotational", "0\n");
        put(loop + "/removable", "0\n");
        registerDevice("loop1", "7:1", "../../devices/virtual/block/loop1");

        // disk() writes rotational "1" for sr0, yet the expectations give the DVD no solid-state
        // value at all; the udev file keyed b11:0 carries its media flags.
        const std::string sr = "sys/devices/pci0000:00/0000:00:17.0/ata3/host2/target2:0:0/2:0:0:0/block/sr0";
        disk(sr, "1", "1", "DVD-RW DH16");
        put(sr + "/dev", "11:0\n");
        put(sr + "/device/type", "5\n");
        // substr(4) drops the leading "sys/", so the link from sys/class/block/sr0 climbs two
        // levels and lands on sys/devices/...
        registerDevice("sr0", "11:0", "../../" + sr.substr(4));
        put("udev/b11:0",
            "S:cdrom\nE:ID_CDROM=1\nE:ID_CDROM_MEDIA=1\nE:ID_CDROM_MEDIA_DVD=1\nE:ID_CDROM_MEDIA_CD=1\n");

        // The devices link to sdb1 lets btrfsUuid map /dev/sdb1 to this directory. The qgroups
        // 0_256 and 0_257 hold the referenced bytes (1000 and 2000) that volumesOfMount reports
        // for subvolid 256 and 257, while inconsistent reads "0".
        const std::string btrfs = std::string("sys/fs/btrfs/") + kBtrfsUuid;
        link(btrfs + "/devices/sdb1",
             "../../../../devices/pci0000:00/0000:00:17.0/ata2/host1/target1:0:0/1:0:0:0/"
             "block/sdb/sdb1");
        put(btrfs + "/qgroups/inconsistent", "0\n");
        put(btrfs + "/qgroups/0_256/referenced", "1000\n");
        put(btrfs + "/qgroups/0_257/referenced", "2000\n");

        // The label links give the stick and the vault their names. The "pool" label on sdb1 does
        // not replace the mount-point names "data" and "media library" in the expectations.
        link("dev/mapper/luks-1234", "../dm-0");
        link("dev/disk/by-label/My\\x20Stick", "../../sdc1");
        link("dev/disk/by-label/Vault", "../../dm-0");
        link("dev/disk/by-label/pool", "../../sdb1");
    }

    // Creates any missing parent directories and truncates an existing file. This is how tests
    // replace mountinfo on a machine that already exists.
    void put(const std::string& relative, const std::string& text) const {
        const fs::path p = m_dir.path() / relative;
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << text;
    }
    // std::filesystem::create_symlink fails with an exception if the link already exists, so each
    // link can be made only once per machine.
    void link(const std::string& relative, const std::string& target) const {
        const fs::path p = m_dir.path() / relative;
        fs::create_directories(p.parent_path());
        fs::create_symlink(target, p);
    }
    // Only joins the path; nothing is created, which lets tests name files that do not exist.
    [[nodiscard]] fs::path path(const std::string& relative) const { return m_dir.path() / relative; }

    SystemRoots roots;

private:
    // Writes the three sysfs attributes a whole disk has here; each value gets the trailing
    // newline that real sysfs files carry.
    void disk(const std::string& dir, const std::string& rotational, const std::string& removable,
              const std::string& model) const {
        put(dir + "/queue/rotational", rotational + "\n");
        put(dir + "/removable", removable + "\n");
        put(dir + "/device/model", model + "   \n"); // SCSI pads models with blanks
    }
    // Marks the directory as a partition, writes its major:minor pair and registers it under its
    // last path component, for example "sda2".
    void partition(const std::string& dir, const std::string& numbers) const {
        put(dir + "/partition", "1\n");
        put(dir + "/dev", numbers + "\n");
        const std::string name = fs::path(dir).filename().string();
        // For "sys/devices/.../block/sda/sda2" the link target becomes
        // "../../devices/.../block/sda/sda2", which is relative to sys/class/block and
        // sys/dev/block alike.
        registerDevice(name, numbers, "../../" + dir.substr(4));
    }
    // sysfs reaches every device as dev/block/M:m and class/block/NAME.
    void registerDevice(const std::string& name, const std::string& numbers,
                        const std::string& fromClass) const {
        link("sys/class/block/" + name, fromClass);
        link("sys/dev/block/" + numbers, fromClass);
    }

    // All paths above are relative to this directory.
    test::TempDir m_dir;
};

// Works on the parsed table alone, with no files. The result keeps table order, unlike
// mountedVolumes, which sorts.
TEST(VolumeCatalogTest, ChoosesVolumeMountsFromTheTable) {
    const auto table = MountTable::parse(kMountInfo);
    std::vector<std::string> points;
    // For /mnt/usb the later tmpfs line hides the ext4 disk, and neither of the two appears. For
    // @media only the first mount, /srv/media library, is kept.
    for (const auto& e : VolumeCatalog::volumeMounts(table))
        points.push_back(e.mountPoint);
    // Left out: pseudo file systems, the snap image, the btrfs and ext4 bind mounts, the second mount of
    // "/" and of @media, the bind of the NFS export, the disk hidden under a tmpfs, the overlay.
    EXPECT_EQ(points, (std::vector<std::string>{"/", "/data", "/srv/media library", "/mnt/vault",
                                                "/media/u/STICK", "/media/u/Passport", "/mnt/image",
                                                "/mnt/nas", "/mnt/win", "/media/u/DISC"}));
}

// The order is root first, then the lower-cased names: data, DISC, image, media library, My Stick,
// nas, Passport, Vault, win. Names come from label links where they exist and otherwise from the
// last component of the mount point.
TEST(VolumeCatalogTest, DescribesEveryVolumeOfTheFixture) {
    const FakeMachine machine;
    const auto volumes = VolumeCatalog::mountedVolumes(machine.roots);

    struct Expected {
        const char* path;
        const char* name;
        const char* descriptor;
        bool local, internal, ejectable;
        std::optional<bool> solidState;
        int workersOn16;
    };
    // Worker counts on 16 processors: 10 for solid-state disks, 4 for rotational disks and network
    // shares, and 2 for the DVD.
    const Expected expected[] = {
        {"/", "/", "startup disk", true, true, false, true, 10},
        {"/data", "data", "local disk", true, true, false, false, 4},
        {"/media/u/DISC", "DISC", "DVD", true, false, true, std::nullopt, 2},
        {"/mnt/image", "image", "disk image", true, false, true, true, 10},
        {"/srv/media library", "media library", "local disk", true, true, false, false, 4},
        {"/media/u/STICK", "My Stick", "FAT disk", true, false, true, false, 4},
        {"/mnt/nas", "nas", "NFS network disk", false, false, false, std::nullopt, 4},
        {"/media/u/Passport", "Passport", "USB disk", true, false, true, false, 4},
        {"/mnt/vault", "Vault", "encrypted local disk", true, true, false, true, 10},
        {"/mnt/win", "win", "Windows network share", false, false, false, std::nullopt, 4},
    };
    // The size is asserted first because the loop and the checks after it index both arrays by
    // position.
    ASSERT_EQ(volumes.size(), std::size(expected));
    for (size_t i = 0; i < volumes.size(); ++i) {
        const VolumeInfo& v = volumes[i];
        const Expected& e = expected[i];
        SCOPED_TRACE(e.path);
        EXPECT_EQ(v.path, e.path);
        EXPECT_EQ(v.name, e.name);
        EXPECT_EQ(v.descriptor(), e.descriptor);
        EXPECT_EQ(v.isLocal, e.local);
        EXPECT_EQ(v.isInternal, e.internal);
        EXPECT_EQ(v.isEjectable, e.ejectable);
        EXPECT_EQ(v.isSolidState, e.solidState);
        EXPECT_EQ(v.recommendedWorkerCount(16), e.workersOn16);
    }
    // volumes[4] is "/srv/media library". Its URL percent-encodes the space, while path keeps the
    // space that mountinfo escapes as \040.
    EXPECT_EQ(volumes[4].url, "file:///srv/media%20library");
    EXPECT_TRUE(volumes[2].isReadOnly); // the DVD: read-only, but its descriptor does not say so
    // volumes[3] is /mnt/image, whose mount line is "ro".
    EXPECT_TRUE(volumes[3].isReadOnly);
}

// An unreadable table yields no volumes at all, not even a root. A readable table that lacks "/"
// still yields one (see the test at the end).
TEST(VolumeCatalogTest, UnreadableTableGivesNoVolumes) {
    FakeMachine machine;
    machine.roots.mountInfo = machine.path("missing").string();
    EXPECT_TRUE(VolumeCatalog::mountedVolumes(machine.roots).empty());
}

// Without sysfs, every volume is still listed but has no solid-state value and no encryption. The
// stick's label link in dev is not used either.
TEST(VolumeCatalogTest, MissingSysfsOnlyRemovesDeviceFacts) {
    FakeMachine machine;
    machine.roots.sys = machine.path("nothing").string();
    const auto volumes = VolumeCatalog::mountedVolumes(machine.roots);
    ASSERT_EQ(volumes.size(), 10u);
    for (const VolumeInfo& v : volumes) {
        EXPECT_FALSE(v.isSolidState.has_value()) << v.path;
        EXPECT_FALSE(v.isEncrypted) << v.path;
    }
    const auto stick =
        std::find_if(volumes.begin(), volumes.end(), [](auto& v) { return v.path == "/media/u/STICK"; });
    ASSERT_NE(stick, volumes.end());
    // The name falls back to the last component of the mount point.
    EXPECT_EQ(stick->name, "STICK");
    EXPECT_EQ(stick->kind, VolumeKind::fatDisk); // from the type name alone
}

// Asks the running kernel for the mount id of a real path. On failure it records a test failure
// and returns 0, so the caller carries on.
uint64_t realMountId(const std::string& path) {
    const auto id = MountTable::mountIdOf(path);
    EXPECT_TRUE(id.has_value()) << path;
    return id.value_or(0);
}

// volume(containing) finds the mount by the path's real mount id; the table around it is made up.
TEST(VolumeCatalogTest, VolumeContainingFollowsBindMountsToTheirVolume) {
    const FakeMachine machine;
    const test::TempDir scratch;
    // The real id of scratch's mount becomes the first field of each made-up line, so
    // volume(scratch) lands on that line whatever its other fields say.
    const std::string id = std::to_string(realMountId(scratch.path()));
    const std::string common =
        "900001 1 8:2 / / rw - ext4 /dev/sda2 rw\n"
        "900002 900001 0:40 /@data /data rw - btrfs /dev/sdb1 rw,subvolid=256,subvol=/@data\n"
        "900003 900001 0:40 /@media /media rw - btrfs /dev/sdb1 rw,subvolid=257,subvol=/@media\n";
    struct Case {
        std::string line;
        std::optional<std::string> volume;
    };
    // A bind of a directory from sda2 maps to "/". A bind of a path inside the @data subvolume
    // maps to /data. A direct device mount is its own volume. A tmpfs gives no volume.
    const Case cases[] = {
        {id + " 900001 8:2 /home/u/shared /mnt/shared rw - ext4 /dev/sda2 rw", "/"},
        {id + " 900001 0:40 /@data/projects /p rw - btrfs /dev/sdb1 rw,subvolid=256,subvol=/@data", "/data"},
        {id + " 900001 8:49 / /media/u/Passport rw - ext4 /dev/sdd1 rw", "/media/u/Passport"},
        {id + " 900001 0:60 / /run/user/1000 rw - tmpfs tmpfs rw", std::nullopt},
    };
    for (const Case& c : cases) {
        // Each case rewrites mountinfo on the same machine; put is const, so a const FakeMachine
        // still allows this.
        machine.put("mountinfo", common + c.line + "\n");
        const auto found = VolumeCatalog::volume(scratch.path(), machine.roots);
        EXPECT_EQ(found ? std::optional(found->path) : std::nullopt, c.volume) << c.line;
    }
    // With the common lines only, scratch's real id matches no line, and no volume is returned. A
    // path that does not exist gives none either.
    machine.put("mountinfo", common);
    EXPECT_FALSE(VolumeCatalog::volume(scratch.path(), machine.roots)) << "a mount id missing from the table";
    EXPECT_FALSE(VolumeCatalog::volume(scratch.path() / "missing", machine.roots));
}

// volumesOfMount takes a mount id from the first column. Ids 28 and 30 both reach sdb1's btrfs, so
// each lists both subvolumes. Id 21 is ext4, and id 999 is in no line.
TEST(APFSContainerTest, BtrfsSubvolumeMountsAreTheContainersVolumes) {
    const FakeMachine machine;
    const auto table = MountTable::parse(kMountInfo);
    const std::vector<APFSVolume> expected{
        {"256", "@data", {}, 1000, "/data"},
        {"257", "@media", {}, 2000, "/mnt/media2"}, // the later mount of a subvolume wins
    };
    // For subvolume 257, mount 44 (/mnt/media2) comes after mount 29, so its mount point is the
    // one reported.
    EXPECT_EQ(APFSContainer::volumesOfMount(table, 28, machine.roots), expected);
    EXPECT_EQ(APFSContainer::volumesOfMount(table, 30, machine.roots), expected)
        << "asked through the bind mount";
    EXPECT_TRUE(APFSContainer::volumesOfMount(table, 21, machine.roots).empty()) << "ext4 has no container";
    EXPECT_TRUE(APFSContainer::volumesOfMount(table, 999, machine.roots).empty());
    EXPECT_EQ(APFSContainer::btrfsUuid("/dev/sdb1", machine.roots), kBtrfsUuid);
}

// Quota sizes are reported only while qgroups exist and are not flagged inconsistent; otherwise
// the subvolumes are still listed, with 0 bytes.
TEST(APFSContainerTest, SizesAreAbsentWithoutTrustworthyQuotas) {
    const FakeMachine machine;
    const auto table = MountTable::parse(kMountInfo);
    const fs::path qgroups = machine.path(std::string("sys/fs/btrfs/") + kBtrfsUuid + "/qgroups");

    machine.put(std::string("sys/fs/btrfs/") + kBtrfsUuid + "/qgroups/inconsistent", "1\n");
    for (const auto& v : APFSContainer::volumesOfMount(table, 28, machine.roots))
        EXPECT_EQ(v.bytesInUse, 0u);

    // With the whole qgroups directory gone, the list still has its two entries, so sizes are
    // optional, not required.
    fs::remove_all(qgroups);
    const auto volumes = APFSContainer::volumesOfMount(table, 28, machine.roots);
    ASSERT_EQ(volumes.size(), 2u);
    for (const auto& v : volumes)
        EXPECT_EQ(v.bytesInUse, 0u);
}

// Runs df with an argument list and returns its used and available bytes for `path`.
std::optional<std::pair<int64_t, int64_t>> dfFigures(const char* path) {
    int fds[2];
    // O_CLOEXEC closes both original pipe ends in the child once exec succeeds, so only the stdout
    // copy made by dup2 stays open in df.
    if (pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], STDOUT_FILENO);
        const char* argv[] = {"df", "-B1", "--output=used,avail", path, nullptr};
        execvp("df", const_cast<char**>(argv));
        // If exec fails, exit code 127 makes the parent's status check return nullopt.
        _exit(127);
    }
    // The parent must close its write end, or readAll would never see end of file after df exits.
    close(fds[1]);
    const std::string out = hv::test::readAll(fds[0]);
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (pid < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    // Skips df's header line. For output "Used Avail\n812 188\n" this reads used 812 and available
    // 188.
    std::istringstream in(out.substr(out.find('\n') + 1));
    int64_t used = 0, available = 0;
    if (!(in >> used >> available)) return std::nullopt;
    return std::pair{used, available};
}

// Up to 10 attempts. Each one brackets df's reading between two catalog reads and stops at the
// first attempt that agrees.
TEST(VolumeCatalogLiveTest, RootIsListedFirstWithDfCapacities) {
    // Other processes write to this disk, so its figures can move between our read and df's. df's read
    // lies between one of ours just before and one just after it: a figure equal to either, or between
    // them, is agreement; anything outside is a fault. No tolerance beyond what the disk itself did.
    const auto between = [](int64_t x, int64_t a, int64_t b) {
        return std::min(a, b) <= x && x <= std::max(a, b);
    };
    bool matched = false;
    std::string last;
    for (int attempt = 0; attempt < 10 && !matched; ++attempt) {
        const auto before = VolumeCatalog::mountedVolumes();
        const auto df = dfFigures("/");
        const auto after = VolumeCatalog::mountedVolumes();
        ASSERT_FALSE(before.empty());
        ASSERT_FALSE(after.empty());
        ASSERT_EQ(before.front().path, "/");
        EXPECT_TRUE(before.front().isRoot);
        EXPECT_EQ(before.front().kind, VolumeKind::startupDisk);
        const VolumeInfo& b = before.front();
        const VolumeInfo& a = after.front();
        EXPECT_GT(b.totalCapacity, 0);
        // If df cannot be run or fails, the loop stops; the root checks after the loop still run
        // before the test is skipped.
        if (!df) {
            last = "df cannot report \"/\" here";
            break;
        }
        // Example: our used bytes go from 100 before to 120 after, and df says 110, so that figure
        // agrees; df saying 125 would not.
        matched = between(df->first, b.usedBytes(), a.usedBytes()) &&
                  between(df->second, b.availableCapacity, a.availableCapacity);
        last = "df " + std::to_string(df->first) + "/" + std::to_string(df->second) + " ours before " +
               std::to_string(b.usedBytes()) + "/" + std::to_string(b.availableCapacity) + " after " +
               std::to_string(a.usedBytes()) + "/" + std::to_string(a.availableCapacity);
    }
    // Uses the real roots, as mountedVolumes() does above.
    const auto root = VolumeCatalog::volume("/");
    ASSERT_TRUE(root.has_value());
    EXPECT_EQ(root->path, "/");
    EXPECT_TRUE(root->isRoot);
    if (last == "df cannot report \"/\" here") GTEST_SKIP() << last;
    EXPECT_TRUE(matched) << last;
}

// Some containers and chroots have no mount for "/"; it is still the first volume, with statvfs figures.
TEST(VolumeCatalogTest, RootWithoutAMountEntryIsStillAVolume) {
    const FakeMachine machine;
    std::string withoutRoot;
    // Copies kMountInfo line by line, dropping each line with " / / ", which here is only the line
    // for mount 21. The ASSERT_NE below proves that something was dropped.
    for (std::string_view rest = kMountInfo; !rest.empty();) {
        const std::string_view line = rest.substr(0, rest.find('\n') + 1);
        rest.remove_prefix(line.size());
        if (line.find(" / / ") == std::string_view::npos) withoutRoot.append(line);
    }
    ASSERT_NE(withoutRoot, kMountInfo);
    machine.put("mountinfo", withoutRoot);

    const auto volumes = VolumeCatalog::mountedVolumes(machine.roots);
    ASSERT_FALSE(volumes.empty());
    const VolumeInfo& root = volumes.front();
    EXPECT_EQ(root.path, "/");
    EXPECT_EQ(root.name, "/");
    EXPECT_TRUE(root.isRoot);
    EXPECT_EQ(root.kind, VolumeKind::startupDisk);
    EXPECT_GT(root.totalCapacity, 0);
    // The root fallback must not add a second "/" next to any entry that has that path.
    EXPECT_EQ(
        std::count_if(volumes.begin(), volumes.end(), [](const VolumeInfo& v) { return v.path == "/"; }), 1);

    // A path whose mount is not in such a table lies on the root.
    const test::TempDir scratch;
    // The made-up id must differ from scratch's real one, so that scratch's mount is absent from
    // the one-line table below.
    ASSERT_NE(realMountId(scratch.path()), 900001u);
    // The table has only the Passport mount, so scratch falls back to the root volume.
    machine.put("mountinfo", "900001 1 8:49 / /media/u/Passport rw - ext4 /dev/sdd1 rw\n");
    const auto found = VolumeCatalog::volume(scratch.path(), machine.roots);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->path, "/");
    EXPECT_TRUE(found->isRoot);
}

} // namespace
} // namespace hv
