#pragma once

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include <sys/mount.h>
#include <unistd.h>

namespace hv::test {

/// A file system made in an image file by `mkfs` and loop-mounted at an existing folder for one test (root
/// only); unmounted (lazily, so a failing test cannot leave it behind) when destroyed. The image lies beside
/// the mount point and goes with the folder that holds both. mounted() is false where the tool is missing or
/// mounting is not permitted; tests then skip with failure().
class ScopedLoopImage {
public:
    /// `mkfs` is the command line that formats the image, its path appended (for example
    /// "mkfs.ext2 -q -F -I 128"); `megabytes` the image's size.
    ScopedLoopImage(const std::filesystem::path& image, const std::filesystem::path& where,
                    const std::string& mkfs, int megabytes)
        : m_where(where) {
        if (::geteuid() != 0) {
            m_failure = "needs root to mount a file system";
            return;
        }
        const std::string quietly = " >/dev/null 2>&1";
        if (std::system(("truncate -s " + std::to_string(megabytes) + "M '" + image.string() + "'" + quietly)
                            .c_str()) != 0 ||
            std::system((mkfs + " '" + image.string() + "'" + quietly).c_str()) != 0) {
            m_failure = "cannot make the image with: " + mkfs;
            return;
        }
        if (std::system(
                ("mount -o loop '" + image.string() + "' '" + where.string() + "'" + quietly).c_str()) != 0) {
            m_failure = "cannot loop-mount the image here";
            return;
        }
        m_mounted = true;
    }
    ~ScopedLoopImage() {
        // The loop device is set to clear itself when the mount goes.
        if (m_mounted) ::umount2(m_where.c_str(), MNT_DETACH);
    }
    ScopedLoopImage(const ScopedLoopImage&) = delete;
    ScopedLoopImage& operator=(const ScopedLoopImage&) = delete;
    [[nodiscard]] bool mounted() const { return m_mounted; }
    /// Why it is not mounted, for the skip message.
    [[nodiscard]] const std::string& failure() const { return m_failure; }

private:
    std::filesystem::path m_where;
    bool m_mounted = false;
    std::string m_failure;
};

} // namespace hv::test
