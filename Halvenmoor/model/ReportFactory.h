#pragma once

#include <memory>

namespace hv {

class FileTree;
class ReportHandle;
class Source;

/// Makes the report model of one scanned tree of a source (the report subsystem implements it).
class ReportFactory {
public:
    virtual ~ReportFactory() = default;
    /// A new report of `tree`, focused at its root, with an empty Waste bin and no callbacks. Main thread.
    [[nodiscard]] virtual std::shared_ptr<ReportHandle> make(const std::shared_ptr<Source>& source,
                                                             const std::shared_ptr<FileTree>& tree) = 0;
};

} // namespace hv
