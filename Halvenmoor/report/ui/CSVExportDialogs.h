#pragma once

#include "report/CSVExporter.h"

#include <memory>

namespace hv {

class ErrorRecorder;
class FileManagerActions;

/// The windows of the CSV export: the save dialog and the failure alert, over the active window.
class CSVExportDialogs {
public:
    /// The exporter's services with the real dialogs, the file manager's reveal and `errors`.
    ///
    [[nodiscard]] static CSVExporter::Services services(std::shared_ptr<FileManagerActions> fileManager,
                                                        std::shared_ptr<ErrorRecorder> errors);
};

} // namespace hv
