#include "report/ui/HistoryButtons.h"

#include "kit/ToolbarCapsule.h"
#include "look/Appearance.h"
#include "report/ReportHistory.h"
#include "report/ReportModel.h"
#include "report/ui/HistoryButton.h"

#include <QPainter>

namespace hv {

namespace {
constexpr int kPadding = 4;
} // namespace

HistoryButtons::HistoryButtons(ReportModel& report, std::function<void()> onSources, QWidget* parent)
    : QWidget(parent), m_report(&report), m_onSources(std::move(onSources)),
      m_back(new HistoryButton(Glyph::ChevronLeft, this)),
      m_forward(new HistoryButton(Glyph::ChevronRight, this)) {
    setFixedSize(sizeHint());
    placeButtons();
    connect(m_back, &QAbstractButton::clicked, this, [this] {
        if (m_report) ReportHistory::back(*m_report, m_onSources);
    });
    connect(m_forward, &QAbstractButton::clicked, this, [this] {
        if (m_report) ReportHistory::forward(*m_report);
    });
    connect(&report, &ReportModel::forwardStackChanged, this, &HistoryButtons::sync);
    sync();
}

QSize HistoryButtons::sizeHint() const {
    const QMargins m = ToolbarCapsule::shadowMargins();
    return {2 * HistoryButton::kWidth + 2 * kPadding + m.left() + m.right(),
            int(ToolbarCapsule::kHeight) + m.top() + m.bottom()};
}

QRectF HistoryButtons::capsuleRect() const {
    return ToolbarCapsule::capsuleIn(QRectF(rect()));
}

void HistoryButtons::sync() {
    m_forward->setEnabled(m_report && ReportHistory::canGoForward(*m_report));
}

void HistoryButtons::placeButtons() {
    const QRectF capsule = capsuleRect();
    const int y = int(capsule.center().y() - HistoryButton::kHeight / 2.0);
    const int x = int(capsule.center().x()) - HistoryButton::kWidth;
    m_back->move(x, y);
    m_forward->move(x + HistoryButton::kWidth, y);
}

void HistoryButtons::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    ToolbarCapsule::paint(painter, capsuleRect(), Appearance::currentIsDark());
}

} // namespace hv
