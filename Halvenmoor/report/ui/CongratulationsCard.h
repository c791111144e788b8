#pragma once

#include "services/ui/SharePopover.h"

#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <functional>

class GlassCard;
class PillButton;
class QAbstractButton;

namespace hv {

class AppModel;

/// Laid over the report page after an emptying that freed a lot: a dimmed backdrop with a centred card (the
/// sprout, "Nice pruning!", the freed amount in the app's current size units, a Share button and Close).
///
/// Return presses Share (wherever the window's focus is), which opens the share panel for the freed amount
/// below the button; Escape closes that panel when it is open and otherwise dismisses the card, as do a click
/// on the backdrop and Close. A click on the card itself does nothing. The card calls `dismiss` at most once
/// in its life, however many clicks and keys arrive while the page fades it out; it never hides itself.
/// `dismiss` runs inside the card's event handling, so the page removes the card later (deleteLater), not
/// from within the call.
///
/// It covers its parent and follows its size. The model must outlive it; the amount follows the model's
/// 1000/1024 setting. Main thread only.
class CongratulationsCard final : public QWidget {
    Q_OBJECT
public:
    CongratulationsCard(AppModel& model, uint64_t bytes, std::function<void()> dismiss,
                        QWidget* parent = nullptr);
    ~CongratulationsCard() override;

    [[nodiscard]] uint64_t bytes() const { return m_bytes; }
    [[nodiscard]] PillButton* shareButton() const { return m_share; }
    [[nodiscard]] QAbstractButton* closeButton() const { return m_close; }
    /// The open share pop-up, or null.
    [[nodiscard]] SharePopover* popup() const { return m_popup; }
    [[nodiscard]] bool isSharing() const { return m_popup != nullptr; }
    /// The message as shown, without styling ("You've just freed up 12.4 GB on your disk.").
    [[nodiscard]] QString messageText() const;
    /// The card's face (without its shadow), in this widget's coordinates.
    [[nodiscard]] QRect cardRect() const;
    /// Whether the card has asked to be dismissed.
    [[nodiscard]] bool isDismissed() const { return m_dismissed; }
    /// Makes the card inert while the page fades it out: it closes the share panel and from then on swallows
    /// clicks, wheel turns and its keys without acting on them (no panel, no dismiss). Its window-wide keys
    /// stop, so that a card coming up meanwhile gets them alone. It cannot be undone.
    void retire();
    [[nodiscard]] bool isRetired() const { return m_retired; }

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void share();
    void escape();
    void requestDismiss();

    QPointer<AppModel> m_model;
    uint64_t m_bytes;
    std::function<void()> m_dismiss;
    GlassCard* m_card;
    QWidget* m_message;
    PillButton* m_share;
    QAbstractButton* m_close;
    QPointer<SharePopover> m_popup;
    bool m_backdropPressed = false;
    bool m_dismissed = false;
    bool m_retired = false;
};

} // namespace hv
