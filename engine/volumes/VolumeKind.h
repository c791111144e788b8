#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace hv {

/// What kind of volume a mount is. Eighteen plain variants and `other`, which carries a file-system type
/// name. The classifier never produces `other`; it exists for kinds read back from elsewhere.
class VolumeKind {
public:
    /// The variants in their declared order (the order is part of the hash).
    enum class Case : uint8_t {
        startupDisk,
        localDisk,
        usbDisk,
        thunderboltDisk,
        fireWireDisk,
        sdCard,
        diskImage,
        dvd,
        cd,
        bluRay,
        ntfsDisk,
        fatDisk,
        timeMachine,
        appleShare,
        smbShare,
        nfsShare,
        webDAVShare,
        networkDisk,
        other,
    };

    static const VolumeKind startupDisk;
    static const VolumeKind localDisk;
    static const VolumeKind usbDisk;
    static const VolumeKind thunderboltDisk;
    static const VolumeKind fireWireDisk;
    static const VolumeKind sdCard;
    static const VolumeKind diskImage;
    static const VolumeKind dvd;
    static const VolumeKind cd;
    static const VolumeKind bluRay;
    static const VolumeKind ntfsDisk;
    static const VolumeKind fatDisk;
    static const VolumeKind timeMachine;
    static const VolumeKind appleShare;
    static const VolumeKind smbShare;
    static const VolumeKind nfsShare;
    static const VolumeKind webDAVShare;
    static const VolumeKind networkDisk;
    /// A kind named after a file-system type ("zfs" gives the label "zfs volume").
    [[nodiscard]] static VolumeKind other(std::string fileSystemName) {
        return VolumeKind(Case::other, std::move(fileSystemName));
    }

    VolumeKind() = default; // localDisk
    [[nodiscard]] Case kind() const { return m_case; }
    /// The file-system name of `other`; empty for every other variant.
    [[nodiscard]] const std::string& otherName() const { return m_otherName; }

    /// Fixed English text ("USB disk", "zfs volume"); the app shows its own localized names.
    [[nodiscard]] std::string label() const;
    /// True for the five network-share variants.
    [[nodiscard]] bool isNetwork() const;

    friend bool operator==(const VolumeKind&, const VolumeKind&) = default;

private:
    explicit VolumeKind(Case c, std::string otherName = {}) : m_case(c), m_otherName(std::move(otherName)) {}

    Case m_case = Case::localDisk;
    std::string m_otherName;
};

inline const VolumeKind VolumeKind::startupDisk{Case::startupDisk};
inline const VolumeKind VolumeKind::localDisk{Case::localDisk};
inline const VolumeKind VolumeKind::usbDisk{Case::usbDisk};
inline const VolumeKind VolumeKind::thunderboltDisk{Case::thunderboltDisk};
inline const VolumeKind VolumeKind::fireWireDisk{Case::fireWireDisk};
inline const VolumeKind VolumeKind::sdCard{Case::sdCard};
inline const VolumeKind VolumeKind::diskImage{Case::diskImage};
inline const VolumeKind VolumeKind::dvd{Case::dvd};
inline const VolumeKind VolumeKind::cd{Case::cd};
inline const VolumeKind VolumeKind::bluRay{Case::bluRay};
inline const VolumeKind VolumeKind::ntfsDisk{Case::ntfsDisk};
inline const VolumeKind VolumeKind::fatDisk{Case::fatDisk};
inline const VolumeKind VolumeKind::timeMachine{Case::timeMachine};
inline const VolumeKind VolumeKind::appleShare{Case::appleShare};
inline const VolumeKind VolumeKind::smbShare{Case::smbShare};
inline const VolumeKind VolumeKind::nfsShare{Case::nfsShare};
inline const VolumeKind VolumeKind::webDAVShare{Case::webDAVShare};
inline const VolumeKind VolumeKind::networkDisk{Case::networkDisk};

} // namespace hv

template <>
struct std::hash<hv::VolumeKind> {
    /// Combines the variant's position and, for `other`, the name.
    size_t operator()(const hv::VolumeKind& kind) const noexcept;
};
