#include "report/ui/ItemMenu.h"

#include "look/ElideText.h"

#include <QCoreApplication>
#include <QMenu>

namespace hv {

QString ItemMenu::menuText(const QString& title) {
    QString shown = title;
    shown.replace(QLatin1Char('&'), QLatin1String("&&"));
    return shown;
}

QString ItemMenu::shownTitle(const ItemContextMenu::Entry& entry, const QFont& font) {
    return ElideText::middleOfPart(entry.title, entry.name, font, nameRoom);
}

QMenu* ItemMenu::build(const std::vector<ItemContextMenu::Entry>& entries, QWidget* parent) {
    auto* menu = new QMenu(parent);
    for (const ItemContextMenu::Entry& entry : entries) {
        QAction* item = menu->addAction(menuText(shownTitle(entry, menu->font())));
        item->setShortcut(entry.shortcut);
        // Shown only: the page's own keys act on the hovered item while no menu is open.
        item->setShortcutContext(Qt::WidgetShortcut);
        item->setEnabled(entry.enabled);
        // Run after the menu is gone: the action may change the page the menu was opened on.
        QObject::connect(item, &QAction::triggered, QCoreApplication::instance(), [action = entry.action] {
            if (action) QMetaObject::invokeMethod(QCoreApplication::instance(), action, Qt::QueuedConnection);
        });
    }
    return menu;
}

} // namespace hv
