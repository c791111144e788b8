#include "report/ui/CollectedList.h"

#include "report/CollectorLook.h"
#include "report/ReportModel.h"
#include "report/ui/CollectedRow.h"

#include <QVBoxLayout>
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

std::vector<CollectedRow*> CollectedList::rows() const {
    std::vector<CollectedRow*> out;
    auto* column = static_cast<QVBoxLayout*>(m_content->layout());
    for (int i = 0; i < column->count(); ++i)
        if (auto* row = qobject_cast<CollectedRow*>(column->itemAt(i)->widget())) out.push_back(row);
    return out;
}

void CollectedList::rebuild() {
    auto* column = static_cast<QVBoxLayout*>(m_content->layout());
    std::unordered_map<hv::NodeRef, CollectedRow*> existing;
    for (CollectedRow* row : rows()) {
        column->removeWidget(row);
        existing.emplace(row->item().id, row);
    }
    int at = 0;
    for (const hv::ReportModel::CollectedItem& item : m_report.collected()) {
        CollectedRow* row = nullptr;
        if (auto found = existing.find(item.id); found != existing.end()) {
            row = found->second;
            existing.erase(found);
            row->setItem(item);
        } else {
            row = new CollectedRow(m_report, item, m_fileManager, m_content);
        }
        column->insertWidget(at++, row);
        row->show();
    }
    // Rows of items that left the bin; one may be the row whose drag or menu is still running.
    for (auto& [id, row] : existing) {
        row->hide();
        row->deleteLater();
    }
}
