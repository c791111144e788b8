#pragma once

#include <cstdint>
#include <string_view>

namespace hv {

/// Told by a scan about each folder it is about to list, so that something can follow that folder from
/// before its listing on (a watch added then sees every change the listing may have missed).
class ListingObserver {
public:
    virtual ~ListingObserver() = default;
    /// Called by a scan worker with the folder open as `folderFd` (the observer must not keep or close it),
    /// on device `device` (0 when not known), at `path` (bytes; "" for the root of a scan of "/"), before
    /// any of its entries is read. Runs on several workers at once and must be quick; must not throw.
    virtual void beforeListing(int folderFd, uint64_t device, std::string_view path) noexcept = 0;
};

} // namespace hv
