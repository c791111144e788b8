#pragma once

#include "look/MenuEntry.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <vector>

class QMenu;
class SegmentButton;

// A raised capsule of two segments: the main one runs `action`; the 30-px chevron one pops up a menu built
// afresh from `menu()` at every click, its top-left 4 px below the capsule's bottom-left corner. Items are
// enabled exactly as their entries say. A chosen item's action runs after the menu has closed and its event
// has been handled, so an action may delete this button (the row it sits in) safely. The widget keeps
// RaisedCapsule::shadowMargins() around the capsule for its shadow.
class SplitButton : public QWidget {
    Q_OBJECT

public:
    using MenuBuilder = std::function<std::vector<MenuEntry>()>;

    // `title` is shown on one line and never cut; the main segment is at least `minTitleWidth` wide,
    // padding included.
    SplitButton(const QString& title, qreal minTitleWidth, std::function<void()> action, MenuBuilder menu,
                QWidget* parent = nullptr);
    ~SplitButton() override;

    void setTitle(const QString& title);

    // The capsule inside the widget, and its two segments (for tests and the contact sheet).
    [[nodiscard]] QRectF capsuleRect() const;
    [[nodiscard]] SegmentButton* mainSegment() const { return m_main; }
    [[nodiscard]] SegmentButton* chevronSegment() const { return m_chevron; }

    // What a click on the chevron does: builds the menu from the entries and pops it up. Returns the open
    // menu (it deletes itself when closed); null when the button is not shown, which opens nothing.
    QMenu* popUpMenu();

    // Where the menu's top-left corner goes, in this widget's coordinates.
    [[nodiscard]] QPoint menuPosition() const;

    // The menu for `entries`, owned by `parent` (by the caller when null): one action per item, titles shown
    // as given (an "&" stays an ampersand) but for an entry's name, cut in its middle to MenuEntry::nameRoom,
    // enabled exactly as given; separators as they come, two in a row kept.
    [[nodiscard]] static QMenu* buildMenu(const std::vector<MenuEntry>& entries, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    SegmentButton* m_main;
    SegmentButton* m_chevron;
    QWidget* m_outline;
    std::function<void()> m_action;
    MenuBuilder m_menu;
};
