#pragma once

#include <QPointer>
#include <QWidget>

namespace hv {

/// The frameless pop-up every share panel opens in: a rounded card in the card colour with an arrow painted
/// on its top edge that points at the bottom centre of the widget it hangs from, and a soft shadow around
/// both. It closes on a click outside or Escape (a Qt pop-up); the press that closes it is not replayed, so a
/// click on the button that opened it closes it and never reopens it. It deletes itself once closed and says
/// so with `closed` first. A pop-up takes every key, so a key with Ctrl or Alt (or the Back and Forward keys)
/// that a command shown in the anchor's window or a menu of its menu bar answers to (Ctrl+Q, Ctrl+Up on the
/// report page, Alt+F) closes it and goes to that command or menu; Tab goes round its content's controls.
/// Screen readers see it as a dialog named as `content` is, among the app's windows. The pop-up takes
/// ownership of `content`.
/// Main thread only.
class SharePopover final : public QWidget {
    Q_OBJECT
public:
    /// The arrow's height and the width of its base.
    static constexpr int arrowHeight = 10;
    static constexpr int arrowWidth = 24;
    static constexpr int radius = 12;

    /// A pop-up holding `content`, hanging from `anchor` (its parent: closing or deleting the anchor's window
    /// takes the pop-up along).
    SharePopover(QWidget* content, QWidget* anchor);

    [[nodiscard]] QWidget* content() const { return m_content; }
    /// Places the pop-up below the anchor, arrow on the anchor's bottom centre, kept on the anchor's screen,
    /// and shows it with the keyboard focus on its content's first Tab stop.
    void popUp();
    /// The card's rectangle (without arrow and shadow room), in the pop-up's coordinates.
    [[nodiscard]] QRect cardRect() const;
    /// Where the arrow's tip sits, in the pop-up's coordinates.
    [[nodiscard]] QPoint arrowTip() const { return m_tip; }
    /// As a child of a contact sheet: no window of its own, the arrow at `tipX` (default: the centre).
    void embedForPicture(QWidget* parent, int tipX = -1);

signals:
    /// The pop-up is closing, by any means; it is deleted afterwards.
    void closed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void focusFirstStop();

    QWidget* m_content;
    QPointer<QWidget> m_anchor;
    QPoint m_tip;
    bool m_closedSent = false;
};

} // namespace hv
