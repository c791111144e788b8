#include "report/ui/CongratulationsOverlay.h"

#include "model/AppModel.h"
#include "report/ui/CongratulationsCard.h"

#include <QLayout>

namespace hv {

CongratulationsOverlay::CongratulationsOverlay(AppModel& model, QWidget* slot)
    : QObject(slot), m_model(&model), m_slot(slot) {
    connect(&model, &AppModel::congratulationsChanged, this, &CongratulationsOverlay::follow);
    follow();
}

void CongratulationsOverlay::follow() {
    const std::optional<uint64_t> bytes = m_model ? m_model->congratulations() : std::nullopt;
    if (m_card && (!bytes || *bytes != m_card->bytes())) {
        // Removed after the event that cleared the count, which may be the card's own click or key.
        m_card->hide();
        m_card->deleteLater();
        m_card = nullptr;
    }
    if (!bytes) {
        m_slot->hide();
        return;
    }
    if (m_card) return;
    QPointer<AppModel> model = m_model;
    m_card = new CongratulationsCard(
        *m_model, *bytes,
        [model] {
            if (model) model->setCongratulations(std::nullopt);
        },
        m_slot);
    // It covers the slot even where the slot's layout centres its items.
    m_card->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    if (m_slot->layout()) m_slot->layout()->addWidget(m_card);
    m_slot->show();
    m_slot->raise();
    m_card->show();
    m_card->setFocus();
}

} // namespace hv
