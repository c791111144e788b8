/*
 * Checks DisplayText's wording against exact strings: percentages across ranges and locales, which
 * paths ProtectedPaths treats as protected, volume descriptions and kind names, and size unit
 * names installed for a locale. The unit test changes ByteSize's process-wide settings and puts
 * them back at its end.
 */
#include "model/DisplayText.h"
#include "base/ByteSize.h"
#include "model/ProtectedPaths.h"

#include <gtest/gtest.h>

namespace DisplayText = hv::DisplayText;
using hv::VolumeInfo;
using hv::VolumeKind;

namespace {

TEST(DisplayText, PercentTextForms) {
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    // Negative and NaN fractions show "0%"; a nonzero fraction under 0.0005 shows "<0.1%"; under
    // 5% one decimal is kept without a trailing zero (0.049 → "4.9%", 0.04 → "4%"); 0.0499 rounds
    // to "5%", and from there whole numbers only (0.123456 → "12%").
    const std::pair<double, QString> cases[] = {
        {0, "0%"},       {-0.3, "0%"},    {std::nan(""), "0%"}, {0.0004, "<0.1%"}, {0.0005, "0.1%"},
        {0.001, "0.1%"}, {0.049, "4.9%"}, {0.04, "4%"},         {0.0499, "5%"},    {0.05, "5%"},
        {0.054, "5%"},   {0.5, "50%"},    {1.0, "100%"},        {0.123456, "12%"},
    };
    for (const auto& [fraction, text] : cases)
        EXPECT_EQ(DisplayText::percentText(fraction, english), text) << fraction;

    const QLocale german(QLocale::German, QLocale::Germany);
    // The locale decides the decimal separator, in the "<0,1%" form too.
    EXPECT_EQ(DisplayText::percentText(0.049, german), "4,9%");
    EXPECT_EQ(DisplayText::percentText(0.0001, german), "<0,1%");
}

TEST(DisplayText, ProtectedPaths) {
    // The home folder, with Bilder as an extra protected folder below it.
    const hv::ProtectedPaths paths("/home/ann", {"/home/ann/Bilder"});
    // A protected folder is often protected itself but not what it holds (/usr/local yes,
    // /usr/local/bin no; ~/.config yes, ~/.config/app no), while some trees are protected
    // throughout (/boot/vmlinuz, /etc/fstab, /var/lib/dpkg/status). Trailing slashes and "//" name
    // the same folder, and an empty path is not protected.
    const std::pair<const char*, bool> cases[] = {
        {"/usr", true},
        {"/usr/", true},
        {"/usr/local/bin", false},
        {"/usr/local", true},
        {"/usr/local/", true},
        {"/usr/share/doc", true},
        {"/System/Library/Fonts", true},
        {"/Library/Apple/x", true},
        {"/Library/Fonts", false},
        {"//", true},
        {"/", true},
        {"/home/ann/", true},
        {"/home/ann", true},
        {"/home/ann/Documents", true},
        {"/home/ann/Documents/report.pdf", false},
        {"/home/ann/Templates", true},
        {"/home/ann/Videos", true},
        {"/home/ann/.config", true},
        {"/home/ann/.config/app", false},
        {"/home/ann/.cache/", true},
        {"/home/ann/.cache/thumbnails", false},
        {"/home/ann/Bilder", true},
        {"/home/ann/projects", false},
        {"/boot", true},
        {"/boot/vmlinuz", true},
        {"/lib64/ld.so", true},
        {"/lib32", true},
        {"/lib32/x", false},
        {"/etc/fstab", true},
        {"/proc/1", true},
        {"/run/user/1000", true},
        {"/var", true},
        {"/var/lib", true},
        {"/var/lib/dpkg/status", true},
        {"/var/lib/docker", false},
        {"/var/log", true},
        {"/var/log/syslog", false},
        {"/var/tmp", false},
        {"/media", true},
        {"/media/usb", false},
        {"/srv", true},
        {"/snap", true},
        {"/root", true},
        {"/opt/app", false},
        {"/tmp/x", false},
        {"", false},
    };
    for (const auto& [path, expected] : cases)
        EXPECT_EQ(paths.isProtected(path), expected) << path;
}

TEST(DisplayText, VolumeDescriptions) {
    const auto volume = [](VolumeKind kind, bool readOnly, bool encrypted, bool root = false) {
        VolumeInfo v;
        v.kind = std::move(kind);
        v.isReadOnly = readOnly;
        v.isEncrypted = encrypted;
        v.isRoot = root;
        return v;
    };
    // A description joins an optional "read-only " prefix, the kind's name and " · encrypted"; the
    // startup disk gets no prefix even when read-only, and other("zfs") uses the given name plus "
    // volume".
    const std::pair<VolumeInfo, QString> cases[] = {
        {volume(VolumeKind::diskImage, true, false), "disk image"},
        {volume(VolumeKind::timeMachine, true, true),
         QString::fromUtf8("read-only Time Machine volume · encrypted")},
        {volume(VolumeKind::usbDisk, true, true), QString::fromUtf8("read-only USB disk · encrypted")},
        {volume(VolumeKind::startupDisk, true, true, true), QString::fromUtf8("startup disk · encrypted")},
        {volume(VolumeKind::dvd, true, false), "DVD"},
        {volume(VolumeKind::cd, true, false), "data CD"},
        {volume(VolumeKind::bluRay, true, false), "Blu-ray disk"},
        {volume(VolumeKind::other("zfs"), false, false), "zfs volume"},
        {volume(VolumeKind::nfsShare, false, false), "NFS network disk"},
        {volume(VolumeKind::smbShare, true, false), "read-only Windows network share"},
    };
    for (const auto& [v, text] : cases)
        EXPECT_EQ(DisplayText::volumeDescription(v), text) << text.toStdString();
    // Every plain kind has its English name.
    for (int c = 0; c < int(VolumeKind::Case::other); ++c) {
        VolumeKind kind = VolumeKind::localDisk;
        for (const VolumeKind& k :
             {VolumeKind::startupDisk, VolumeKind::localDisk, VolumeKind::usbDisk,
              VolumeKind::thunderboltDisk, VolumeKind::fireWireDisk, VolumeKind::sdCard,
              VolumeKind::diskImage, VolumeKind::dvd, VolumeKind::cd, VolumeKind::bluRay,
              VolumeKind::ntfsDisk, VolumeKind::fatDisk, VolumeKind::timeMachine, VolumeKind::appleShare,
              VolumeKind::smbShare, VolumeKind::nfsShare, VolumeKind::webDAVShare, VolumeKind::networkDisk})
            if (int(k.kind()) == c) kind = k;
        EXPECT_EQ(DisplayText::volumeKindName(kind).toStdString(), kind.label());
    }
}

TEST(DisplayText, SizeUnitNamesAndLabels) {
    // Before any names are installed, unit names pass through unchanged.
    EXPECT_EQ(DisplayText::sizeUnitName("KB"), "KB");
    EXPECT_EQ(DisplayText::sizeUnitName("bytes"), "bytes");
    EXPECT_EQ(DisplayText::sizeUnitName("EB"), "EB");
    DisplayText::installSizeUnitNames(QLocale(QLocale::German, QLocale::Germany));
    // With the German names installed, ByteSize writes a comma: 1500 bytes is "1,5 KB".
    EXPECT_EQ(hv::ByteSize::string(1500), "1,5 KB");
    const QStringList expected{"KB", "MB", "GB", "TB", "PB", "B"};
    // Labels list KB to PB, then B, and stay the same under base 1024.
    EXPECT_EQ(DisplayText::sizeUnitLabels(), expected);
    hv::ByteSize::setDefaultBase(1024);
    EXPECT_EQ(DisplayText::sizeUnitLabels(), expected);
    // Puts back base 1000, the dot and no unit names, so later tests see ByteSize's usual output.
    hv::ByteSize::setDefaultBase(1000);
    hv::ByteSize::setDecimalSeparator(".");
    hv::ByteSize::setUnitName({});
}

} // namespace
