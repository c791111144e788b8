#include "platform/EngineScanEngine.h"

#include "scan/DiskScanner.h"
#include "volumes/APFSContainer.h"
#include "volumes/VolumeCatalog.h"

namespace hv {

std::optional<VolumeInfo> EngineScanEngine::volumeContaining(const std::string& path) {
    return VolumeCatalog::volume(path);
}

ContainerAccounting EngineScanEngine::accounting(const std::string& root) {
    return ContainerAccounting(root, APFSContainer::volumes(root));
}

void EngineScanEngine::start(const std::shared_ptr<DiskScanner>& scanner, Completion completion) {
    // The completion holds the scanner: DiskScanner's destructor joins its coordinator thread, so the last
    // reference must not be dropped on that thread before the scan has handed out its outcome.
    scanner->scan([scanner, completion = std::move(completion)](std::unique_ptr<FileTree> tree,
                                                                std::exception_ptr error) {
        completion(std::move(tree), error);
    });
}

} // namespace hv
