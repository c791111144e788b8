#pragma once

#include "report/ui/CongratulationsCard.h"

#include <QObject>
#include <QPointer>
#include <vector>

class QWidget;
class Tween;

namespace hv {

class AppModel;

/// Keeps a CongratulationsCard in a page's overlay slot while the app model's `congratulations` holds a
/// byte count: it makes the card (and shows the slot) when a count arrives, and takes the card away when the
/// count goes, which the card's dismiss does by clearing it. A new count replaces the card.
///
/// A card that arrives after the overlay is made comes in by fading from clear and growing from 0.9 of its
/// size about its centre; a card taken away does the reverse, both on a critically damped spring of 0.35 s
/// (at once when animations are off). A card taken away is retired at once (it still swallows the page's
/// input but acts on none of it) and is removed when its fade ends; the slot hides when no card is left, so
/// the page takes input again only then. A card present when the overlay is made shows at rest.
///
/// The overlay is a child of `slot`; the model must outlive it. Main thread only.
class CongratulationsOverlay final : public QObject {
    Q_OBJECT
public:
    /// `slot` is an empty widget with a layout that covers the page.
    CongratulationsOverlay(AppModel& model, QWidget* slot);

    /// The card for the count held now (coming in or at rest), or null. A card on its way out is not it.
    [[nodiscard]] CongratulationsCard* card() const { return m_card; }

    /// How `card` is drawn now: 0 = clear and at 0.9 scale, 1 = at rest. Cards this overlay does not hold
    /// (any more) count as 0.
    [[nodiscard]] double presence(const CongratulationsCard* card) const;
    /// The opacity and the scale about its centre at which `card` is drawn now.
    [[nodiscard]] double opacity(const CongratulationsCard* card) const { return presence(card); }
    [[nodiscard]] double scale(const CongratulationsCard* card) const;

private:
    struct Shown {
        QPointer<CongratulationsCard> card;
        Tween* presence; // a child of the card
    };

    void follow();
    void bringIn(CongratulationsCard* card, bool animated);
    void takeAway(CongratulationsCard* card);
    void draw(CongratulationsCard* card, double presence);
    void removeGone();
    [[nodiscard]] const Shown* find(const CongratulationsCard* card) const;

    QPointer<AppModel> m_model;
    QWidget* m_slot;
    QPointer<CongratulationsCard> m_card;
    std::vector<Shown> m_shown; // the card for the count and cards on their way out
    bool m_made = false;
};

} // namespace hv
