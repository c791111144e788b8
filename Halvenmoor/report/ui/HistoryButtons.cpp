/*
 * Builds the report toolbar's back and forward pair: two HistoryButton children placed inside a
 * painted capsule. Back calls ReportHistory::back with the stored sources callback, and forward
 * calls ReportHistory::forward. The report is held through a QPointer, so each click and sync
 * first checks that it still exists. The forward button's enabled state follows the report's
 * forwardStackChanged signal through sync. Placement and chevron directions are worked out again
 * whenever the layout direction changes.
 */
#include "report/ui/HistoryButtons.h"

#include "kit/ToolbarCapsule.h"
#include "look/Appearance.h"
#include "report/CapsuleRow.h"
#include "report/ReportHistory.h"
#include "report/ReportModel.h"
#include "report/ui/HistoryButton.h"

#include <QEvent>
#include <QPainter>

namespace hv {

namespace {
constexpr int kPadding = 4;
} // namespace

HistoryButtons::HistoryButtons(ReportModel& report, std::function<void()> onSources, QWidget* parent)
    : QWidget(parent), m_report(&report), m_onSources(std::move(onSources)),
      m_back(new HistoryButton(Glyph::ChevronLeft, this)),
      m_forward(new HistoryButton(Glyph::ChevronRight, this)) {
    // The size comes from constants only, so the capsule rect that placeButtons reads just below
    // is already final.
    setFixedSize(sizeHint());
    //: Accessible name of the report toolbar's back button
    m_back->setAccessibleName(tr("Back"));
    //: Accessible name of the report toolbar's forward button
    m_forward->setAccessibleName(tr("Forward"));
    placeButtons();
    connect(m_back, &QAbstractButton::clicked, this, [this] {
        if (m_report) ReportHistory::back(*m_report, m_onSources);
    });
    connect(m_forward, &QAbstractButton::clicked, this, [this] {
        if (m_report) ReportHistory::forward(*m_report);
    });
    connect(&report, &ReportModel::forwardStackChanged, this, &HistoryButtons::sync);
    // Run once here so that forward starts in the right state before the report emits anything.
    sync();
}

QSize HistoryButtons::sizeHint() const {
    // The content width is two buttons plus padding at both outer ends: with 34-px buttons that is
    // 2·34 + 2·4 = 76.
    return ToolbarCapsule::sizeAround(2 * HistoryButton::kWidth + 2 * kPadding);
}

QRectF HistoryButtons::capsuleRect() const {
    return ToolbarCapsule::capsuleIn(QRectF(rect()));
}

void HistoryButtons::sync() {
    m_forward->setEnabled(m_report && ReportHistory::canGoForward(*m_report));
}

void HistoryButtons::placeButtons() {
    const bool rightToLeft = layoutDirection() == Qt::RightToLeft;
    // The chevrons point the way each button goes in the reading direction.
    m_back->setGlyph(rightToLeft ? Glyph::ChevronRight : Glyph::ChevronLeft);
    m_forward->setGlyph(rightToLeft ? Glyph::ChevronLeft : Glyph::ChevronRight);
    const QRectF capsule = capsuleRect();
    // Centres the buttons vertically in the capsule; the int conversion drops any half pixel.
    const int y = int(capsule.center().y() - HistoryButton::kHeight / 2.0);
    const double button = HistoryButton::kWidth;
    // The layout direction is passed so that the order of the two offsets mirrors right to left.
    const std::vector<double> lefts = CapsuleRow::lefts({button, button}, 0, kPadding, layoutDirection());
    m_back->move(int(capsule.left() + lefts[0]), y);
    m_forward->move(int(capsule.left() + lefts[1]), y);
}

void HistoryButtons::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The base handler runs first; only a direction change needs new positions and glyphs.
    if (event->type() == QEvent::LayoutDirectionChange) placeButtons();
}

void HistoryButtons::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    ToolbarCapsule::paint(painter, capsuleRect(), Appearance::currentIsDark());
}

} // namespace hv
