#pragma once

#include "kit/AccessibleItemSource.h"
#include "layout/SegmentKey.h"
#include "report/LegendContent.h"
#include "tree/NodeRef.h"

#include <QPoint>
#include <QWidget>
#include <functional>
#include <optional>

namespace hv {

class ReportModel;

/// The legend's list, painted as one widget and hit-tested by row: a row per segment of the legend node's
/// ring (dot, name, share, size) and, at a whole volume's root, a separator and the available-space rows: one
/// "Available" row, and "Available (incl. purgeable)" below it only when that figure differs.
///
/// A segment row under the pointer writes the report's listHover (at every pointer move); a click opens a
/// folder or the page of small items, or shows the hidden-space view; a secondary click on a node asks for
/// its context menu, and pressing on a node and moving past the drag distance asks for a drag. The menu and
/// the drag themselves belong to the owner (hooks). Names are drawn as plain text.
///
/// Keyboard: the list takes the focus; Up and Down move the report's selection through the segment rows
/// (ReportModel::moveSelection, the legend's hover), Return opens it as a click does, the menu key opens its
/// context menu. While it has the focus and the keyboard is in use, a ring runs round the selected row (round
/// the whole list while none is). Screen readers see a list whose items are the rows, each read as "name,
/// size, share", the available-space rows as "title, size".
class LegendList : public QWidget, public AccessibleItemSource {
    Q_OBJECT
public:
    /// What the owner does for the list. Empty hooks do nothing.
    struct Actions {
        /// The context menu of a node, at a global position.
        std::function<void(NodeRef node, QPoint globalPos)> contextMenu;
        /// A drag of a node has begun (the pointer moved past QApplication::startDragDistance()).
        std::function<void(NodeRef node)> dragStarted;
    };

    static constexpr int rowHeight = 28;
    static constexpr int sizePixels = 14;

    /// The report must outlive the list.
    explicit LegendList(ReportModel& report, QWidget* parent = nullptr);

    void setActions(Actions actions) { m_actions = std::move(actions); }
    void setContent(const LegendContent& content);
    [[nodiscard]] const LegendContent& content() const { return m_content; }

    /// The height all rows need (list padding included).
    [[nodiscard]] int contentHeight() const;
    /// The width of the size column (the same for every row).
    [[nodiscard]] double sizeColumnWidth() const { return m_sizeColumn; }
    /// The number of available-space rows: 0, 1, or 2 when purgeable space counts apart.
    [[nodiscard]] int infoRowCount() const;
    /// The rectangle of segment row `index`, or of the info rows (index rows().size() and on).
    [[nodiscard]] QRectF rowRect(size_t index) const;
    /// The segment row at a point, or none (padding, separator and info rows take no input).
    [[nodiscard]] std::optional<size_t> rowAt(QPointF at) const;
    /// The lock symbol's rectangle of a restricted row (mirrored right to left), else an empty rectangle.
    [[nodiscard]] QRectF lockRect(size_t index) const;
    /// The title of segment row `index` as drawn: whole when it fits before the row's percentage, else cut
    /// in its middle to the room there.
    [[nodiscard]] QString shownTitle(size_t index) const;
    /// The baseline of row texts inside a row rectangle.
    [[nodiscard]] static double baselineIn(const QRectF& row);

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override { return {0, 0}; }

    /// The lock's tooltip.
    [[nodiscard]] static QString restrictedTip();

    /// Hover at a point in list coordinates as a pointer move there does, or the pointer gone (none).
    void hoverAt(std::optional<QPointF> at);

    [[nodiscard]] uint64_t accessibleItemsVersion() const override { return m_itemsVersion; }
    [[nodiscard]] std::vector<Item> accessibleItems() const override;
    [[nodiscard]] QAccessible::Role accessibleRole() const override { return QAccessible::List; }

signals:
    void contentHeightChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    bool event(QEvent* event) override;

private:
    /// The index of the segment row the report selects (the legend's hover), if one does.
    [[nodiscard]] std::optional<size_t> selectedRow() const;
    [[nodiscard]] QString infoTitle(size_t index) const;
    [[nodiscard]] uint64_t infoBytes(size_t index) const;
    void click(const SunburstSegment& segment);
    /// The left edge of an element at `x` and `w` wide in the left-to-right layout, in the current direction.
    [[nodiscard]] double mirroredX(double x, double w) const;
    [[nodiscard]] double titleRight(size_t index) const;

    ReportModel& m_report;
    LegendContent m_content;
    Actions m_actions;
    double m_sizeColumn = 0;
    std::optional<SegmentKey> m_pointerKey; ///< the row the pointer is over, as this list last wrote it
    std::optional<SegmentKey> m_pressKey;
    QPointF m_pressAt;
    uint64_t m_itemsVersion = 0;
};

} // namespace hv
