#pragma once

#include <QScrollArea>
#include <cstddef>
#include <memory>
#include <vector>

class CollectedRow;

namespace hv {
class FileManagerActions;
class ReportModel;
} // namespace hv

// The Waste bin's items as rows, in the order they were put in, 8 px of space around them, scrolling without
// visible scroll bars. Only the items in view (and a row or two either side) have row widgets, so a change
// costs the same however full the bin is. Rows are matched to items by their node, so a row keeps its hover
// while other items come and go. The panel sets its height.
class CollectedList : public QScrollArea {
    Q_OBJECT

public:
    CollectedList(hv::ReportModel& report, std::shared_ptr<hv::FileManagerActions> fileManager,
                  QWidget* parent = nullptr);

    /// The rows made for the items in view, in the column's order; the first is the item at firstShown().
    [[nodiscard]] const std::vector<CollectedRow*>& rows() const { return m_rows; }
    /// The bin's index of the item of the first row.
    [[nodiscard]] std::size_t firstShown() const { return m_first; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    /// Sizes the column for every item and gives rows to the items in view.
    void itemsChanged();
    void placeRows();

    hv::ReportModel& m_report;
    std::shared_ptr<hv::FileManagerActions> m_fileManager;
    QWidget* m_content;
    std::vector<CollectedRow*> m_rows;
    std::size_t m_first = 0;
};
