#include "report/ui/CollectedList.h"

#include "report/CollectorLook.h"
#include "report/ReportModel.h"
#include "report/ui/CollectedRow.h"

#include <QVBoxLayout>
#include <algorithm>
#include <unordered_map>

CollectedList::CollectedList(hv::ReportModel& report, std::shared_ptr<hv::FileManagerActions> fileManager,
                             QWidget* parent)
    : QScrollArea(parent), m_report(report), m_fileManager(std::move(fileManager)), m_content(new QWidget) {
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWidgetResizable(true);
    // The card shows through: nothing of the scroll area paints a background.
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    m_content->setAutoFillBackground(false);
    QPalette clear = palette();
    for (const QPalette::ColorRole role : {QPalette::Base, QPalette::Window})
        clear.setColor(role, Qt::transparent);
    setPalette(clear);
    auto* column = new QVBoxLayout(m_content);
    const int pad = hv::CollectorLook::listPadding;
    column->setContentsMargins(pad, pad, pad, pad);
    column->setSpacing(0);
    column->addStretch(1);
    setWidget(m_content);
    viewport()->setAutoFillBackground(false);
    connect(&m_report, &hv::ReportModel::collectedChanged, this, &CollectedList::rebuild);
    rebuild();
}

void CollectedList::rebuild() {
    auto* column = static_cast<QVBoxLayout*>(m_content->layout());
    const std::vector<hv::ReportModel::CollectedItem>& items = m_report.collected();
    // Filling the bin only appends: the rows there stay as they are and only the new items get rows, so one
    // more item costs the same however full the bin is.
    const bool appended = items.size() > m_rows.size() &&
                          std::equal(m_rows.begin(), m_rows.end(), items.begin(),
                                     [](const CollectedRow* row, const hv::ReportModel::CollectedItem& item) {
                                         return row->item().id == item.id;
                                     });
    std::vector<CollectedRow*> rows;
    rows.reserve(items.size());
    std::unordered_map<hv::NodeRef, CollectedRow*> existing;
    if (appended) {
        rows = m_rows;
    } else {
        for (CollectedRow* row : m_rows)
            existing.emplace(row->item().id, row);
    }
    for (size_t i = rows.size(); i < items.size(); ++i) {
        CollectedRow* row = nullptr;
        if (auto found = existing.find(items[i].id); found != existing.end()) {
            row = found->second;
            existing.erase(found);
            row->setItem(items[i]);
        } else {
            row = new CollectedRow(m_report, items[i], m_fileManager, m_content);
        }
        rows.push_back(row);
    }
    // Rows of items that left the bin; one may be the row whose drag or menu is still running.
    for (auto& [id, row] : existing) {
        column->removeWidget(row);
        row->hide();
        row->deleteLater();
    }
    // Only rows out of place move (the column's last entry is its stretch).
    for (size_t i = 0; i < rows.size(); ++i) {
        QLayoutItem* at = column->itemAt(int(i));
        if (at && at->widget() == rows[i]) continue;
        column->removeWidget(rows[i]);
        column->insertWidget(int(i), rows[i]);
        rows[i]->show();
    }
    m_rows = std::move(rows);
}
