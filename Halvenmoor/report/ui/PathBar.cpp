/*
 * Shows the report's path as a capsule of crumbs that fits the width it is given. reload() reads
 * fresh PathBarContent from the report and measures every candidate row; place() chooses the row
 * for the current width, lays out its pieces and points the width tween at that row's width;
 * placePieces() then positions the crumb and "…" widgets inside the clip widget. The root icon and
 * the chevron separators are not widgets: paintEvent draws them from the same piece list. reload()
 * must run before anything reads m_rows or m_rowWidths, which is why the constructor ends with it.
 */
#include "report/ui/PathBar.h"

#include "kit/FocusRing.h"
#include "kit/Glyph.h"
#include "kit/ToolbarCapsule.h"
#include "look/Appearance.h"
#include "look/ContinuousRect.h"
#include "look/Motion.h"
#include "look/Theme.h"
#include "look/Tween.h"
#include "model/Source.h"
#include "report/CapsuleRow.h"
#include "report/ReportModel.h"
#include "report/ui/PathCollapseButton.h"
#include "report/ui/PathCrumb.h"
#include "report/ui/PathSymbols.h"

#include <QEvent>
#include <QPainter>
#include <cmath>

namespace hv {

namespace {
// Gap between pieces and padding at each end of the capsule; rowWidth and pieces both pass these
// to CapsuleRow, so measuring and placing agree.
constexpr qreal kSpacing = 6;
constexpr qreal kPadding = 16;
constexpr qreal kIconWidth = 15;
constexpr qreal kSeparatorWidth = 7;
constexpr double kMoveSeconds = 0.2;
} // namespace

PathBar::PathBar(ReportModel& report, QWidget* parent)
    : QWidget(parent), m_report(&report), m_clip(new QWidget(this)), m_width(new Tween(0, this)) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_collapse = new PathCollapseButton(
        [this](NodeRef node) {
            // m_report is a QPointer, so a click after the report is gone does nothing.
            if (m_report) PathBarContent::open(*m_report, node);
        },
        m_clip);
    m_collapse->hide();
    // Crumbs hug their text: the capsule draws the keyboard's ring round the focused one.
    FocusRing::ringChildren(*m_clip, 3, 6);
    // Each tween step resizes the clip to the capsule drawn now, so pieces of a wider row stay
    // hidden until the capsule reaches them.
    connect(m_width, &Tween::valueChanged, this, [this] {
        m_clip->setGeometry(capsuleRect().toAlignedRect());
        // Right to left the capsule moves its left edge; the pieces keep their place on screen.
        if (layoutDirection() == Qt::RightToLeft) placePieces();
        update();
    });
    // Moving through the folders animates the bar's change; other changes show at once.
    connect(&report, &ReportModel::focusChanged, this, [this] { reload(true); });
    connect(&report, &ReportModel::subsetStartChanged, this, [this] { reload(true); });
    connect(&report, &ReportModel::showsHiddenInfoChanged, this, [this] { reload(false); });
    // A refresh of the tree may rename folders or move the handles the crumbs hold.
    connect(&report, &ReportModel::layoutVersionChanged, this, [this] { reload(false); });
    if (report.source())
        connect(report.source().get(), &Source::nameChanged, this, [this] { reload(false); });
    // Fills m_rows and m_rowWidths, which sizeHint and minimumSizeHint read through front() and
    // back().
    reload(false);
}

PathBar::~PathBar() = default;

// Builds the pieces in reading order: the icon, then each crumb with a separator before it. A
// non-empty collapsed list puts "…" and another separator before the second crumb. For crumbs A,
// B, C with folded folders this gives icon, A, sep, …, sep, B, sep, C: eight pieces. Their x
// positions then come from CapsuleRow::lefts in the given direction.
std::vector<PathBar::Piece> PathBar::pieces(const PathBarContent::Row& row, Qt::LayoutDirection direction) {
    std::vector<Piece> out;
    auto add = [&](Piece::Kind kind, qreal width, size_t crumb = 0) {
        out.push_back({kind, 0, width, crumb});
    };
    add(Piece::Kind::icon, kIconWidth);
    for (size_t i = 0; i < row.crumbs.size(); ++i) {
        if (i > 0) add(Piece::Kind::separator, kSeparatorWidth);
        if (i == 1 && !row.collapsed.empty()) {
            add(Piece::Kind::collapse, PathCollapseButton::idealWidth());
            add(Piece::Kind::separator, kSeparatorWidth);
        }
        const PathBarContent::Crumb& crumb = row.crumbs[i];
        add(Piece::Kind::crumb, PathCrumb::idealWidth(crumb.title, crumb.isCurrent), i);
    }
    std::vector<double> widths;
    for (const Piece& piece : out)
        widths.push_back(piece.width);
    const std::vector<double> lefts = CapsuleRow::lefts(widths, kSpacing, kPadding, direction);
    for (size_t i = 0; i < out.size(); ++i)
        out[i].x = lefts[i];
    return out;
}

// Direction changes only where pieces sit, not their sum, so measuring left to right gives the
// same width; ceil keeps the whole capsule.
int PathBar::rowWidth(const PathBarContent::Row& row) {
    std::vector<double> widths;
    for (const Piece& piece : pieces(row, Qt::LeftToRight))
        widths.push_back(piece.width);
    return int(std::ceil(CapsuleRow::width(widths, kSpacing, kPadding)));
}

// x is measured in the capsule at the row's full width. Right to left, the capsule is anchored at
// its right edge, so each piece moves left by the width not yet shown. With a full width of 300
// and 250 shown now, a piece at x 100 is drawn at 50 and stays put on screen.
qreal PathBar::shownLeft(const Piece& piece) const {
    if (layoutDirection() != Qt::RightToLeft) return piece.x;
    return piece.x - (m_rowWidths[m_shownRow] - m_width->value());
}

std::vector<PathCrumb*> PathBar::crumbs() const {
    std::vector<PathCrumb*> shown;
    for (PathCrumb* crumb : m_crumbs)
        if (!crumb->isHidden()) shown.push_back(crumb);
    return shown;
}

PathCollapseButton* PathBar::collapseButton() const {
    return m_collapse->isHidden() ? nullptr : m_collapse;
}

QSize PathBar::sizeHint() const {
    return ToolbarCapsule::sizeAround(m_rowWidths.front());
}

QSize PathBar::minimumSizeHint() const {
    return ToolbarCapsule::sizeAround(m_rowWidths.back());
}

// The width comes from the tween rather than from the widget, so while it animates this rect is
// narrower or wider than the row.
QRectF PathBar::capsuleRect() const {
    const QRectF c = ToolbarCapsule::capsuleIn(QRectF(rect()));
    const qreal width = m_width->value();
    return {layoutDirection() == Qt::RightToLeft ? c.right() - width : c.left(), c.top(), width, c.height()};
}

void PathBar::reload(bool animated) {
    if (!m_report) return;
    m_content.emplace(*m_report);
    m_rows = m_content->rows();
    m_rowWidths.clear();
    for (const PathBarContent::Row& row : m_rows)
        m_rowWidths.push_back(rowWidth(row));
    // Size hints follow the new row widths, so the layout must ask for them again.
    updateGeometry();
    place(animated);
}

void PathBar::place(bool animated) {
    const QMargins m = ToolbarCapsule::shadowMargins();
    // The capsule's shadow margins are not room for the row.
    const double available = width() - m.left() - m.right();
    m_shownRow = PathBarContent::chooseCollapse(std::vector<double>(m_rowWidths.begin(), m_rowWidths.end()),
                                                available);
    const PathBarContent::Row& row = m_rows[m_shownRow];
    m_pieces = pieces(row, layoutDirection());

    // Crumb buttons are made as needed and then kept; a button is reused by its position, never
    // deleted.
    while (m_crumbs.size() < row.crumbs.size()) {
        auto* crumb = new PathCrumb(m_clip);
        const size_t position = m_crumbs.size();
        // The click reads the row shown at click time, so one button opens whatever crumb now sits
        // at its position; the bounds check covers a row with fewer crumbs.
        connect(crumb, &QAbstractButton::clicked, this, [this, position] {
            if (!m_report || position >= m_rows[m_shownRow].crumbs.size()) return;
            if (const std::optional<NodeRef> node = m_rows[m_shownRow].crumbs[position].node)
                PathBarContent::open(*m_report, *node);
        });
        m_crumbs.push_back(crumb);
    }
    // Example: a resize during a folder move reaches this with animated false and the same target,
    // so the running move is left alone.
    const qreal target = m_rowWidths[m_shownRow];
    if (animated)
        m_width->animateTo(target, Tween::Eased{kMoveSeconds, Motion::easeInOut()});
    else if (target != m_width->target()) // a move under way keeps its animation
        m_width->jumpTo(target);
    // The pieces sit in a clip the size of the capsule, so while it grows or shrinks nothing shows outside.
    m_clip->setGeometry(capsuleRect().toAlignedRect());
    m_collapse->setVisible(!row.collapsed.empty());
    m_collapse->setEntries(row.collapsed);
    // Titles are set before placePieces shows the buttons, so none shows a stale title.
    for (const Piece& piece : m_pieces)
        if (piece.kind == Piece::Kind::crumb)
            m_crumbs[piece.crumb]->setCrumb(row.crumbs[piece.crumb].title, row.crumbs[piece.crumb].isCurrent);
    placePieces();
    for (size_t i = row.crumbs.size(); i < m_crumbs.size(); ++i)
        m_crumbs[i]->hide();
    update();
}

void PathBar::placePieces() {
    // Children live in m_clip, whose top is the capsule's top, so this middle is in clip
    // coordinates.
    const qreal middle = ToolbarCapsule::capsuleIn(QRectF(rect())).height() / 2;
    for (const Piece& piece : m_pieces) {
        QWidget* w = nullptr;
        if (piece.kind == Piece::Kind::crumb) {
            w = m_crumbs[piece.crumb];
        } else if (piece.kind == Piece::Kind::collapse) {
            w = m_collapse;
        }
        // The icon and separators have no widget; paintEvent draws them.
        if (!w) continue;
        const QSize size = w->sizeHint();
        // The width is rounded up so a crumb gets at least its ideal width and its text is not cut
        // further.
        w->setGeometry(int(std::round(shownLeft(piece))), int(std::round(middle - size.height() / 2.0)),
                       int(std::ceil(piece.width)), size.height());
        w->show();
    }
}

void PathBar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // A new width may fit another row; it changes at once rather than animating.
    place(false);
}

void PathBar::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Pieces are laid out for one direction, so a change of direction must lay them out again.
    if (event->type() == QEvent::LayoutDirectionChange && m_report) place(false);
}

void PathBar::paintEvent(QPaintEvent*) {
    const bool dark = Appearance::currentIsDark();
    QPainter painter(this);
    const QRectF capsule = capsuleRect();
    ToolbarCapsule::paint(painter, capsule, dark);
    // Clipping to the capsule shape cuts off the icon and chevrons that lie beyond the animated
    // width.
    painter.setClipPath(ContinuousRect::capsule(capsule));
    // The chevrons point from the root towards the focus.
    const Glyph chevron = layoutDirection() == Qt::RightToLeft ? Glyph::ChevronLeft : Glyph::ChevronRight;
    for (const Piece& piece : m_pieces) {
        const QRectF box(capsule.left() + shownLeft(piece), capsule.top(), piece.width, capsule.height());
        if (piece.kind == Piece::Kind::icon) {
            PathSymbols::paintRootIcon(painter, m_content->rootIcon(), box, Theme::secondaryText.color(dark));
        } else if (piece.kind == Piece::Kind::separator) {
            // An 11 px chevron centred in its separator's box, whatever the box's width.
            const QRectF glyph(0, 0, 11, 11);
            Glyphs::paint(painter, chevron, glyph.translated(box.center() - glyph.center()),
                          Theme::tertiaryText.color(dark), 2);
        }
    }
}

} // namespace hv
