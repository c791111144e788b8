/*
 * Gives each volume kind its English label and tells whether it is a network kind; the hash mixes
 * in the custom name only for the other case.
 */
#include "volumes/VolumeKind.h"

#include <functional>

namespace hv {

std::string VolumeKind::label() const {
    switch (m_case) {
    case Case::startupDisk:
        return "startup disk";
    case Case::localDisk:
        return "local disk";
    case Case::usbDisk:
        return "USB disk";
    case Case::thunderboltDisk:
        return "Thunderbolt disk";
    case Case::fireWireDisk:
        return "FireWire disk";
    case Case::sdCard:
        return "SD card";
    case Case::diskImage:
        return "disk image";
    case Case::dvd:
        return "DVD";
    case Case::cd:
        return "data CD";
    case Case::bluRay:
        return "Blu-ray disk";
    case Case::ntfsDisk:
        return "NTFS disk";
    case Case::fatDisk:
        return "FAT disk";
    case Case::timeMachine:
        return "Time Machine volume";
    case Case::appleShare:
        return "Apple network share";
    case Case::smbShare:
        return "Windows network share";
    case Case::nfsShare:
        return "NFS network disk";
    case Case::webDAVShare:
        return "WebDAV network share";
    case Case::networkDisk:
        return "network disk";
    case Case::other:
        // The other case builds its label from its own name, so "zfs" gives "zfs volume".
        return m_otherName + " volume";
    }
    // Reached only if m_case holds a value outside the listed cases.
    return {};
}

bool VolumeKind::isNetwork() const {
    switch (m_case) {
    case Case::appleShare:
    case Case::smbShare:
    case Case::nfsShare:
    case Case::webDAVShare:
    // The generic networkDisk counts as network along with the four named share kinds.
    case Case::networkDisk:
        return true;
    default:
        return false;
    }
}

} // namespace hv

size_t std::hash<hv::VolumeKind>::operator()(const hv::VolumeKind& kind) const noexcept {
    // Starts from the case's numeric value; only other adds its name, so two other kinds with
    // different names usually hash differently.
    size_t h = size_t(kind.kind());
    if (kind.kind() == hv::VolumeKind::Case::other)
        h ^= std::hash<std::string>{}(kind.otherName()) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    return h;
}
