#pragma once

#include "report/ReportModel.h"

#include <QPoint>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QMimeData;

namespace hv {
class FileManagerActions;
}

// One item of the Waste bin's list, 26 high: the item's colour dot, its name (cut in the middle, in the
// warning colour when emptying failed for it; tooltip the error, else the path), its size and a remove
// button that shows while the row is hovered. Its context menu takes the item out or shows it in the file
// manager; dragging it carries the "hv-uncollect:" payload with the row's image. Every text is plain.
// Keyboard: Tab reaches it (lit as hovered, with the focus ring); Delete or Backspace takes the item out, the
// menu key opens its menu. Screen readers read "name, size", the tooltip as its description.
class CollectedRow : public QWidget {
    Q_OBJECT

public:
    CollectedRow(hv::ReportModel& report, hv::ReportModel::CollectedItem item,
                 std::shared_ptr<hv::FileManagerActions> fileManager, QWidget* parent = nullptr);

    [[nodiscard]] const hv::ReportModel::CollectedItem& item() const { return m_item; }
    // A newer copy of the same item (its error may have changed).
    void setItem(hv::ReportModel::CollectedItem item);
    [[nodiscard]] bool isHovered() const { return m_hovered; }
    void setHovered(bool hovered);

    // Where the remove button sits.
    [[nodiscard]] QRectF removeButtonRect() const;
    // The tooltip at a point of the row: the button's over the button, else the item's.
    [[nodiscard]] QString toolTipAt(QPointF at) const;
    // The context menu's entries as built at the click (title, action); public for tests.
    [[nodiscard]] std::vector<std::pair<QString, std::function<void()>>> menuEntries();
    // The drag data of the row.
    [[nodiscard]] std::unique_ptr<QMimeData> dragData() const;

    static constexpr int height = 26;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool event(QEvent* event) override;

private:
    void describe();
    void takeOut();
    void startDrag(QPoint pressedAt);

    hv::ReportModel& m_report;
    hv::ReportModel::CollectedItem m_item;
    std::shared_ptr<hv::FileManagerActions> m_fileManager;
    bool m_hovered = false;
    std::optional<QPoint> m_pressAt;
    bool m_pressOnButton = false;
};
