#pragma once

#include <memory>

namespace hv {

class FileTree;
class ReportHandle;
class Source;
struct ModelServices;

/// Makes the report model of one scanned tree of a source. The report folder implements it and whoever
/// builds the app model hands it in (ModelServices::reports): the model reaches a report only through this
/// seam and ReportHandle.
class ReportFactory {
public:
    virtual ~ReportFactory() = default;
    /// A new report of `tree`, focused at its root, with an empty Waste bin and no callbacks, working with
    /// the app model's `services` (its clock, scheduler, deleter, terminal and snapshot lister). Main thread.
    [[nodiscard]] virtual std::shared_ptr<ReportHandle> make(const ModelServices& services,
                                                             const std::shared_ptr<Source>& source,
                                                             const std::shared_ptr<FileTree>& tree) = 0;
};

} // namespace hv
