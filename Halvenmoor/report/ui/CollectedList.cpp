#include "report/ui/CollectedList.h"

#include "report/CollectorLook.h"
#include "report/ReportModel.h"
#include "report/ui/CollectedRow.h"

#include <QScrollBar>
#include <algorithm>

namespace {

constexpr int pad = hv::CollectorLook::listPadding;
constexpr int rowHeight = CollectedRow::height;

} // namespace

CollectedList::CollectedList(hv::ReportModel& report, std::shared_ptr<hv::FileManagerActions> fileManager,
                             QWidget* parent)
    : QScrollArea(parent), m_report(report), m_fileManager(std::move(fileManager)), m_content(new QWidget) {
    setFrameShape(QFrame::NoFrame);
    // The rows take the keyboard; the list itself is no stop of its own.
    setFocusPolicy(Qt::NoFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The column is as tall as all the rows would be, but holds widgets only for those in view.
    setWidgetResizable(false);
    // The card shows through: nothing of the scroll area paints a background.
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    m_content->setAutoFillBackground(false);
    // Growing by a row repaints only the strip it gains, below the view, not every row in view.
    m_content->setAttribute(Qt::WA_StaticContents);
    QPalette clear = palette();
    for (const QPalette::ColorRole role : {QPalette::Base, QPalette::Window})
        clear.setColor(role, Qt::transparent);
    setPalette(clear);
    setWidget(m_content);
    viewport()->setAutoFillBackground(false);
    verticalScrollBar()->setSingleStep(rowHeight);
    connect(&m_report, &hv::ReportModel::collectedChanged, this, &CollectedList::itemsChanged);
    itemsChanged();
}

void CollectedList::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    itemsChanged();
}

void CollectedList::scrollContentsBy(int dx, int dy) {
    QScrollArea::scrollContentsBy(dx, dy);
    placeRows();
}

void CollectedList::itemsChanged() {
    const size_t count = m_report.collected().size();
    m_content->resize(viewport()->width(), 2 * pad + int(count) * rowHeight);
    placeRows();
}

void CollectedList::placeRows() {
    const std::vector<hv::ReportModel::CollectedItem>& items = m_report.collected();
    // Enough rows for the tallest the list gets, whatever its height now (it unfolds in steps), plus the
    // rows cut at either edge.
    const size_t window =
        size_t(std::max(viewport()->height(), hv::CollectorLook::maxListHeight) / rowHeight + 2);
    const int scrolled = std::max(0, verticalScrollBar()->value() - pad);
    const size_t end = std::min(items.size(), size_t(scrolled / rowHeight) + window);
    const size_t first = end > window ? end - window : 0;

    std::vector<CollectedRow*> rows;
    rows.reserve(end - first);
    std::vector<CollectedRow*> old = std::move(m_rows);
    for (size_t i = first; i < end; ++i) {
        const auto kept = std::find_if(old.begin(), old.end(), [&](const CollectedRow* row) {
            return row && row->item().id == items[i].id;
        });
        CollectedRow* row = nullptr;
        if (kept != old.end()) {
            row = std::exchange(*kept, nullptr);
            row->setItem(items[i]);
        } else {
            row = new CollectedRow(m_report, items[i], m_fileManager, m_content);
        }
        row->setGeometry(pad, pad + int(i) * rowHeight, std::max(0, m_content->width() - 2 * pad), rowHeight);
        row->show();
        rows.push_back(row);
    }
    // Rows of items that left the view; one may be the row whose drag or menu is still running, so it is not
    // given another item.
    for (CollectedRow* row : old) {
        if (!row) continue;
        row->hide();
        row->deleteLater();
    }
    m_rows = std::move(rows);
    m_first = first;
}
