#include "report/ui/CongratulationsOverlay.h"

#include "kit/FadeScaleEffect.h"
#include "look/Spring.h"
#include "look/Tween.h"
#include "model/AppModel.h"
#include "report/ui/CongratulationsCard.h"

#include <QLayout>
#include <algorithm>

namespace hv {

namespace {

constexpr double hiddenScale = 0.9;
constexpr Spring motion{0.35, 1.0};

// From hiddenScale when absent to 1 when fully there.
double scaleAt(double presence) {
    return hiddenScale + (1 - hiddenScale) * presence;
}

} // namespace

CongratulationsOverlay::CongratulationsOverlay(AppModel& model, QWidget* slot)
    : QObject(slot), m_model(&model), m_slot(slot) {
    connect(&model, &AppModel::congratulationsChanged, this, &CongratulationsOverlay::follow);
    follow();
    m_made = true;
}

double CongratulationsOverlay::presence(const CongratulationsCard* card) const {
    const Shown* shown = find(card);
    return shown ? shown->presence->value() : 0;
}

double CongratulationsOverlay::scale(const CongratulationsCard* card) const {
    return scaleAt(presence(card));
}

const CongratulationsOverlay::Shown* CongratulationsOverlay::find(const CongratulationsCard* card) const {
    if (!card) return nullptr;
    const auto it =
        std::find_if(m_shown.begin(), m_shown.end(), [card](const Shown& s) { return s.card == card; });
    return it == m_shown.end() ? nullptr : &*it;
}

void CongratulationsOverlay::follow() {
    const std::optional<uint64_t> bytes = m_model ? m_model->congratulations() : std::nullopt;
    if (m_card && (!bytes || *bytes != m_card->bytes())) {
        CongratulationsCard* leaving = m_card;
        m_card = nullptr;
        takeAway(leaving);
    }
    if (!bytes && m_shown.empty()) m_slot->hide();
    if (!bytes || m_card) return;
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
    bringIn(m_card, m_made);
    m_card->show();
    m_card->setFocus();
}

void CongratulationsOverlay::bringIn(CongratulationsCard* card, bool animated) {
    auto* presence = new Tween(animated ? 0 : 1, card);
    m_shown.push_back({card, presence});
    connect(presence, &Tween::valueChanged, this, [this, card, presence] { draw(card, presence->value()); });
    if (!animated) return;
    draw(card, 0);
    presence->animateTo(1, motion);
}

void CongratulationsOverlay::takeAway(CongratulationsCard* card) {
    card->retire();
    // Out of the layout, so that a card coming in meanwhile has the slot to itself; it still follows the
    // slot's size.
    if (m_slot->layout()) m_slot->layout()->removeWidget(card);
    card->setGeometry(m_slot->rect());
    const Shown* shown = find(card);
    if (!shown) return;
    Tween* presence = shown->presence;
    if (presence->value() <= 0) {
        // Not drawn at all yet: a spring from 0 to 0 would never report its end.
        presence->jumpTo(0);
        draw(card, 0);
        return;
    }
    presence->animateTo(0, motion);
}

void CongratulationsOverlay::draw(CongratulationsCard* card, double presence) {
    const Shown* shown = find(card);
    if (!shown) return;
    const bool leaving = card != m_card;
    if (leaving && presence <= 0 && !shown->presence->isMoving()) {
        // Gone: removed after the event that cleared the count, which may be the card's own click or key.
        card->hide();
        card->deleteLater();
        removeGone();
        return;
    }
    auto* effect = qobject_cast<FadeScaleEffect*>(card->graphicsEffect());
    if (presence >= 1 && !shown->presence->isMoving()) {
        // At rest it is drawn directly, not through an offscreen picture at every paint.
        if (effect) card->setGraphicsEffect(nullptr);
        return;
    }
    if (!effect) {
        effect = new FadeScaleEffect;
        card->setGraphicsEffect(effect);
    }
    effect->set(presence, scaleAt(presence));
}

void CongratulationsOverlay::removeGone() {
    std::erase_if(m_shown,
                  [this](const Shown& s) { return !s.card || (s.card != m_card && s.card->isHidden()); });
    if (m_shown.empty()) m_slot->hide();
}

} // namespace hv
