#pragma once

#include "report/PathBarContent.h"

#include <QPointer>
#include <QWidget>
#include <optional>
#include <vector>

class Tween;

namespace hv {

class PathCollapseButton;
class PathCrumb;
class ReportModel;

// The report toolbar's breadcrumb: one capsule naming every folder from the scanned root down to the
// chart's focus, after a symbol for the kind of source, plus a "small items" or "hidden space…" crumb. It
// shows the first candidate row (PathBarContent::rows) whose ideal width fits the width it is given, else
// the most folded one, leading-aligned; the rest of its width stays empty. Right to left the capsule stands
// at the right end and mirrors: the root comes first at the right, "…" just left of it, the chevrons point
// left, and the capsule grows and shrinks from its right edge. Clicking a crumb or a "…" entry
// opens that folder in the report. Follows the report's focus, page and hidden-space view; a move of the
// focus or page animates the capsule's width over 0.2 s (ease-in-out). A plain widget
// for a plain layout (a QToolBar would move it into an overflow menu). Main thread only.
class PathBar : public QWidget {
    Q_OBJECT
public:
    explicit PathBar(ReportModel& report, QWidget* parent = nullptr);
    ~PathBar() override;

    // The content as last read from the report, and the row shown (its index in content().rows()).
    [[nodiscard]] const PathBarContent& content() const { return *m_content; }
    [[nodiscard]] size_t shownRow() const { return m_shownRow; }
    // The crumbs shown, in order.
    [[nodiscard]] std::vector<PathCrumb*> crumbs() const;
    // The "…" button, or nullptr while no folder is folded away.
    [[nodiscard]] PathCollapseButton* collapseButton() const;
    [[nodiscard]] QRectF capsuleRect() const;

    // The capsule width of a row: its items at their ideal widths, 6 px apart, 16 px of padding each side.
    [[nodiscard]] static int rowWidth(const PathBarContent::Row& row);

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // One laid-out piece of a row: what it is and where it sits, relative to the left edge of the row's
    // capsule at its full width.
    struct Piece {
        enum class Kind { icon, separator, collapse, crumb } kind;
        qreal x = 0;
        qreal width = 0;
        size_t crumb = 0; // index into row.crumbs for Kind::crumb
    };
    [[nodiscard]] static std::vector<Piece> pieces(const PathBarContent::Row& row,
                                                   Qt::LayoutDirection direction);
    // A piece's left edge relative to the capsule as drawn now (narrower or wider while it animates).
    [[nodiscard]] qreal shownLeft(const Piece& piece) const;

    void reload(bool animated);
    void place(bool animated);
    void placePieces();

    QPointer<ReportModel> m_report;
    std::optional<PathBarContent> m_content;
    std::vector<PathBarContent::Row> m_rows;
    std::vector<int> m_rowWidths;
    size_t m_shownRow = 0;
    std::vector<Piece> m_pieces;
    QWidget* m_clip;                  // the capsule's area; parent of the crumbs and the "…" button
    Tween* m_width;                   // the capsule's width, animated when the report moves
    std::vector<PathCrumb*> m_crumbs; // by position; those past the shown row's count are hidden
    PathCollapseButton* m_collapse = nullptr;
};

} // namespace hv
