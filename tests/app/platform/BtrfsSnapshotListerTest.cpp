#include "platform/linux/BtrfsSnapshotLister.h"

#include "SystemFixtures.h"
#include "fakes/ChildProcess.h"

#include <QStandardPaths>
#include <QTemporaryDir>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// A btrfs file system in a 128 MiB image, loop-mounted for the test's lifetime (root only), holding:
//   data         a plain subvolume
//   snaps/zeta   a read-only snapshot of data                 (a snapshot)
//   copy         a writable snapshot of data                  (not: writable)
//   frozen       a plain subvolume made read-only             (not: no parent)
//   snaps/alpha  a read-only snapshot of the top subvolume    (a snapshot)
// made in that order, so the file system lists zeta before alpha.
class BtrfsImage {
public:
    BtrfsImage() {
        if (::geteuid() != 0) {
            m_skip = "needs root to mount a file system";
            return;
        }
        const QStringList sbin{QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")};
        m_mkfs = QStandardPaths::findExecutable(QStringLiteral("mkfs.btrfs"));
        if (m_mkfs.isEmpty()) m_mkfs = QStandardPaths::findExecutable(QStringLiteral("mkfs.btrfs"), sbin);
        m_btrfs = QStandardPaths::findExecutable(QStringLiteral("btrfs"));
        if (m_btrfs.isEmpty()) m_btrfs = QStandardPaths::findExecutable(QStringLiteral("btrfs"), sbin);
        if (m_mkfs.isEmpty() || m_btrfs.isEmpty()) {
            m_skip = "btrfs-progs is not installed";
            return;
        }
        const fs::path base = m_dir.path().toStdString();
        const fs::path image = base / "image";
        m_mount = base / "mnt";
        fs::create_directory(m_mount);
        { std::ofstream(image).close(); }
        fs::resize_file(image, 128u << 20);
        if (const QString failure = run(m_mkfs, {"-q", image}); !failure.isEmpty()) {
            m_skip = "cannot make a btrfs file system: " + failure.toStdString();
            return;
        }
        if (const QString failure = run(QStringLiteral("mount"), {"-o", "loop", image, m_mount});
            !failure.isEmpty()) {
            m_skip = "cannot loop-mount btrfs here: " + failure.toStdString();
            return;
        }
        m_mounted = true;
        fs::create_directory(m_mount / "snaps");
        const QStringList steps[] = {
            {"subvolume", "create", path("data")},
            {"subvolume", "snapshot", "-r", path("data"), path("snaps/zeta")},
            {"subvolume", "snapshot", path("data"), path("copy")},
            {"subvolume", "create", path("frozen")},
            {"property", "set", path("frozen"), "ro", "true"},
            {"subvolume", "snapshot", "-r", path(""), path("snaps/alpha")},
        };
        for (const QStringList& step : steps)
            if (const QString failure = run(m_btrfs, step); !failure.isEmpty()) {
                m_setupFailure = step.join(' ').toStdString() + ": " + failure.toStdString();
                return;
            }
    }
    ~BtrfsImage() {
        if (m_mounted) ::umount2(m_mount.c_str(), MNT_DETACH);
    }
    BtrfsImage(const BtrfsImage&) = delete;
    BtrfsImage& operator=(const BtrfsImage&) = delete;

    /// Why the test cannot run here (empty when it can).
    [[nodiscard]] const std::string& skip() const { return m_skip; }
    /// Why the fixture could not be made although btrfs mounts (a failure, not a skip).
    [[nodiscard]] const std::string& setupFailure() const { return m_setupFailure; }
    [[nodiscard]] const fs::path& mount() const { return m_mount; }

private:
    [[nodiscard]] QString path(const char* relative) const {
        return QString::fromStdString((m_mount / relative).string());
    }
    // Empty when `program` ran and succeeded, else what it said.
    static QString run(const QString& program, const QStringList& arguments) {
        hvtest::ChildProcess child;
        if (!child.start(program, arguments)) return program + QStringLiteral(" cannot be started");
        child.closeInput();
        const auto [status, output] = child.finish();
        return status == 0 ? QString() : QString::fromLocal8Bit(output).trimmed();
    }
    static QString run(const QString& program, std::initializer_list<fs::path> arguments) {
        QStringList list;
        for (const fs::path& a : arguments)
            list.append(QString::fromStdString(a.string()));
        return run(program, list);
    }

    QTemporaryDir m_dir;
    QString m_mkfs;
    QString m_btrfs;
    fs::path m_mount;
    bool m_mounted = false;
    std::string m_skip;
    std::string m_setupFailure;
};

std::string joined(const std::vector<std::string>& names) {
    std::string out;
    for (const std::string& name : names)
        out += name + "\n";
    return out;
}

TEST(BtrfsSnapshotListerTest, ListsReadOnlySnapshotsWithAParentInTheOrderListed) {
    BtrfsImage image;
    if (!image.skip().empty()) GTEST_SKIP() << image.skip();
    ASSERT_EQ(image.setupFailure(), "");
    hv::BtrfsSnapshotLister lister;
    const std::vector<std::string> expected{"snaps/zeta", "snaps/alpha"};
    EXPECT_EQ(lister.listLocalSnapshots(image.mount().string()), expected);

    // Without the administrator's rights the kernel still lets the user list what lies below the mount.
    hv::test::openUpForOthers(image.mount());
    const std::string unprivileged = hv::test::runUnprivileged(
        [&] { return joined(hv::BtrfsSnapshotLister().listLocalSnapshots(image.mount().string())); });
    EXPECT_EQ(unprivileged, joined(expected));
}

TEST(BtrfsSnapshotListerTest, OtherFileSystemsAndMissingPathsHaveNone) {
    hv::BtrfsSnapshotLister lister;
    QTemporaryDir dir;
    const fs::path base = dir.path().toStdString();
    EXPECT_TRUE(lister.listLocalSnapshots((base / "missing").string()).empty());
    const fs::path other = base / "tmpfs";
    fs::create_directory(other);
    hv::test::ScopedTmpfs tmpfs(other);
    if (!tmpfs.mounted()) GTEST_SKIP() << tmpfs.failure();
    EXPECT_TRUE(lister.listLocalSnapshots(other.string()).empty());
}

} // namespace
