#pragma once

#include "volumes/ContainerAccounting.h"
#include "volumes/VolumeInfo.h"

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace hv {

class DiskScanner;
class FileTree;

/// What scan orchestration asks of the file system: the volume a folder lies on, the container accounting
/// of a volume, and running a configured DiskScanner. The real one uses the engine; tests hold scans back
/// and finish them by hand.
class ScanEngine {
public:
    /// The outcome of one scan: the tree, or the error DiskScanner threw (ScanError, EngineLimitError, ...).
    using Completion = std::function<void(std::unique_ptr<FileTree> tree, std::exception_ptr error)>;

    virtual ~ScanEngine() = default;
    /// The volume holding `path`; nothing when it lies on none or cannot be reached in time. Main thread:
    /// it must return promptly.
    [[nodiscard]] virtual std::optional<VolumeInfo> volumeContaining(const std::string& path) = 0;
    /// The accounting of the volume at `root` and the volumes sharing its container. Runs on a background
    /// thread and may take long; never fails (what cannot be read counts as empty).
    [[nodiscard]] virtual ContainerAccounting accounting(const std::string& root) = 0;
    /// Starts `scanner`'s scan on a thread of its own and returns at once; `completion` runs once, on any
    /// thread, with the outcome. The scanner lives at least until then.
    virtual void start(const std::shared_ptr<DiskScanner>& scanner, Completion completion) = 0;
};

} // namespace hv
