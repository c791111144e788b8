/*
 * Describes block devices from sysfs and udev files below the injected SystemRoots. describe
 * resolves dev/block/MAJOR:MINOR to its device folder and walks slaves/ links down through
 * device-mapper or md layers. It then steps from a partition to its disk and reads the disk's
 * attributes and its place in the device tree. kernelNameOfSource turns a /dev path into a kernel
 * name, and numbersOf turns a name back into MAJOR:MINOR, both through class/block. A missing file
 * only leaves its fact unset.
 */
#include "volumes/BlockDevice.h"

#include "base/Decimal.h"
#include "base/SmallFile.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <vector>

namespace fs = std::filesystem;

namespace hv {

namespace {

// Splits "8:1" at the first colon into {8, 1}; text without a colon or with a non-decimal side
// gives nothing.
std::optional<std::pair<unsigned, unsigned>> parseNumbers(const std::string& text) {
    const size_t colon = text.find(':');
    if (colon == std::string::npos) return std::nullopt;
    const auto major = Decimal::parse<unsigned>(std::string_view(text).substr(0, colon));
    const auto minor = Decimal::parse<unsigned>(std::string_view(text).substr(colon + 1));
    if (!major || !minor) return std::nullopt;
    return std::pair{*major, *minor};
}

// Matches a whole path component such as "usb2"; "usb" alone and "usb2-1" do not match.
bool isUsbBusComponent(const std::string& c) {
    return c.size() > 3 && c.compare(0, 3, "usb") == 0 &&
           std::all_of(c.begin() + 3, c.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
}

// udev records the medium of an optical drive as ID_CDROM_MEDIA_{BD,DVD,CD}=1.
std::string opticalMedia(const SystemRoots& roots, const fs::path& disk) {
    const auto dev = SmallFile::readTrimmed(disk / "dev");
    // The dev text is checked before it becomes part of the udev file name ("b8:0"); a missing or
    // unopenable file leaves all three flags false, giving empty media.
    if (!dev || !parseNumbers(*dev)) return {};
    std::ifstream in(fs::path(roots.udevData) / ("b" + *dev));
    bool bd = false, dvd = false, cd = false;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("E:ID_CDROM_MEDIA_BD=1", 0) == 0)
            bd = true;
        else if (line.rfind("E:ID_CDROM_MEDIA_DVD=1", 0) == 0)
            dvd = true;
        else if (line.rfind("E:ID_CDROM_MEDIA_CD=1", 0) == 0)
            cd = true;
    }
    return bd ? "BD" : dvd ? "DVD" : cd ? "CD" : "";
}

} // namespace

std::optional<BlockDevice> BlockDevice::describe(const SystemRoots& roots, unsigned major, unsigned minor) {
    std::error_code ec;
    // canonical follows the dev/block link into the real device folder, whose path is what the USB
    // and MMC checks below inspect.
    fs::path dir = fs::canonical(
        fs::path(roots.sys) / "dev/block" / (std::to_string(major) + ":" + std::to_string(minor)), ec);
    if (ec) return std::nullopt;

    BlockDevice d;
    d.topName = dir.filename().string();
    // Device-mapper and md devices list what they sit on under slaves/; follow the first down to the disk.
    for (int depth = 0; depth < 16; ++depth) {
        // The check runs at every level, so a CRYPT- mapping anywhere in the stack marks the
        // device encrypted; the walk gives up after 16 levels.
        if (const auto uuid = SmallFile::readTrimmed(dir / "dm/uuid"); uuid && uuid->rfind("CRYPT-", 0) == 0)
            d.isEncrypted = true;
        std::vector<std::string> slaves;
        for (const auto& entry : fs::directory_iterator(dir / "slaves", ec))
            slaves.push_back(entry.path().filename());
        if (ec || slaves.empty()) break;
        // Sorting makes the pick among several slaves repeatable, since directory order is
        // unspecified.
        std::sort(slaves.begin(), slaves.end());
        const fs::path next = fs::canonical(dir / "slaves" / slaves.front(), ec);
        if (ec) break;
        dir = next;
    }
    // A partition folder holds a "partition" file and sits inside its disk's folder, so sda1 leads
    // to sda.
    const fs::path disk = fs::exists(dir / "partition", ec) ? dir.parent_path() : dir;
    if (const auto backing = SmallFile::readTrimmed(disk / "loop/backing_file"); backing && !backing->empty())
        d.isDiskImage = true;
    d.diskName = disk.filename().string();
    if (const auto rotational = SmallFile::readTrimmed(disk / "queue/rotational")) {
        if (*rotational == "0")
            d.isSolidState = true;
        else if (*rotational == "1")
            d.isSolidState = false;
    }
    d.isRemovable = SmallFile::readTrimmed(disk / "removable").value_or("") == "1";
    // Every component of the disk's canonical path is checked, so a USB bus or mmc_host anywhere
    // above the disk sets the flag.
    for (const auto& component : disk) {
        const std::string c = component.string();
        if (isUsbBusComponent(c)) d.isUsb = true;
        if (c == "mmc_host") d.isSdCard = true;
    }
    d.model = SmallFile::readTrimmed(disk / "device/model").value_or("");
    if (d.model.empty()) d.model = SmallFile::readTrimmed(disk / "device/name").value_or(""); // MMC cards
    d.isOptical = SmallFile::readTrimmed(disk / "device/type").value_or("") == "5";
    if (d.isOptical) {
        d.media = opticalMedia(roots, disk);
        // Drives report themselves rotational; that says nothing of the disc, and would hide the
        // optical worker count behind the rotational one.
        d.isSolidState.reset();
    }
    return d;
}

std::optional<std::string> BlockDevice::kernelNameOfSource(const SystemRoots& roots,
                                                           const std::string& source) {
    if (source.rfind("/dev/", 0) != 0) return std::nullopt;
    const fs::path devRoot(roots.dev);
    fs::path current = devRoot / source.substr(5);
    for (int hop = 0; hop < 16; ++hop) {
        std::error_code ec;
        // A path that is not a link, or cannot be examined, ends the walk, and its last component
        // is still checked against class/block, so "/dev/sda2" resolves even without a node under
        // roots.dev.
        if (!fs::is_symlink(fs::symlink_status(current, ec))) break;
        const fs::path target = fs::read_symlink(current, ec);
        if (ec) return std::nullopt;
        const std::string t = target.string();
        if (target.is_absolute()) {
            // Links into /dev stay inside the (possibly injected) device root.
            if (t.rfind("/dev/", 0) != 0) return std::nullopt;
            current = devRoot / t.substr(5);
        } else {
            // Relative targets resolve against the link's folder: /dev/mapper/luks-1 pointing to
            // ../dm-0 gives roots.dev/dm-0.
            current = (current.parent_path() / target).lexically_normal();
        }
    }
    const std::string name = current.filename().string();
    std::error_code ec;
    if (name.empty() || !fs::exists(fs::path(roots.sys) / "class/block" / name, ec)) return std::nullopt;
    return name;
}

std::optional<std::pair<unsigned, unsigned>> BlockDevice::numbersOf(const SystemRoots& roots,
                                                                    const std::string& name) {
    const auto text = SmallFile::readTrimmed(fs::path(roots.sys) / "class/block" / name / "dev");
    if (!text) return std::nullopt;
    return parseNumbers(*text);
}

} // namespace hv
