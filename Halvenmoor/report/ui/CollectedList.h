#pragma once

#include <QScrollArea>
#include <memory>
#include <vector>

class CollectedRow;

namespace hv {
class FileManagerActions;
class ReportModel;
} // namespace hv

// The Waste bin's items as rows, in the order they were put in, 8 px of space around them, scrolling without
// visible scroll bars. Rows are matched to items by their node, so a row keeps its hover while other items
// come and go. The panel sets its height.
class CollectedList : public QScrollArea {
    Q_OBJECT

public:
    CollectedList(hv::ReportModel& report, std::shared_ptr<hv::FileManagerActions> fileManager,
                  QWidget* parent = nullptr);

    [[nodiscard]] const std::vector<CollectedRow*>& rows() const { return m_rows; }

private:
    void rebuild();

    hv::ReportModel& m_report;
    std::shared_ptr<hv::FileManagerActions> m_fileManager;
    QWidget* m_content;
    /// The rows in the column's order, one per item.
    std::vector<CollectedRow*> m_rows;
};
