#pragma once

#include "report/ui/CongratulationsCard.h"

#include <QObject>
#include <QPointer>

class QWidget;

namespace hv {

class AppModel;

/// Keeps a CongratulationsCard in a page's overlay slot while the app model's `congratulations` holds a
/// byte count: it makes the card (and shows the slot) when a count arrives, and removes the card (and hides
/// the slot) when the count goes, which the card's dismiss does by clearing it. A new count replaces the
/// card. The overlay is a child of `slot`; the model must outlive it. Main thread only.
class CongratulationsOverlay final : public QObject {
    Q_OBJECT
public:
    /// `slot` is an empty widget with a layout that covers the page.
    CongratulationsOverlay(AppModel& model, QWidget* slot);

    /// The card shown now, or null.
    [[nodiscard]] CongratulationsCard* card() const { return m_card; }

private:
    void follow();

    QPointer<AppModel> m_model;
    QWidget* m_slot;
    QPointer<CongratulationsCard> m_card;
};

} // namespace hv
