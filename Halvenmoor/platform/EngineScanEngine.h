#pragma once

#include "platform/ScanEngine.h"

namespace hv {

/// ScanEngine on the engine itself: the volume catalogue, the btrfs container accounting and
/// DiskScanner's own coordinator thread.
class EngineScanEngine final : public ScanEngine {
public:
    [[nodiscard]] std::optional<VolumeInfo> volumeContaining(const std::string& path) override;
    [[nodiscard]] ContainerAccounting accounting(const std::string& root) override;
    void start(const std::shared_ptr<DiskScanner>& scanner, Completion completion) override;
};

} // namespace hv
