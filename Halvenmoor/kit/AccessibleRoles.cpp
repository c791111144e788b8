/*
 * Marks widgets with dynamic properties and answers Qt's accessibility factory from them. set,
 * listPopup and hideableButton only store properties. The factory, installed once by install,
 * reads them whenever Qt asks for an interface: AccessibleItemSource comes first, then hideable
 * buttons, then an explicit role. The application's own interface is replaced by one that lists
 * the visible marked pop-ups after its windows.
 */
#include "kit/AccessibleRoles.h"

#include "kit/AccessibleItems.h"

#include <QAbstractButton>
#include <QAccessibleObject>
#include <QApplication>
#include <QWidget>

namespace AccessibleRoles {

namespace {

// These are the property names the setters write and the factory reads.
constexpr const char* roleProperty = "hvAccessibleRole";
constexpr const char* hideableProperty = "hvAccessibleHideable";
constexpr const char* hiddenProperty = "hvAccessibleHidden";
constexpr const char* listedPopupProperty = "hvAccessibleListedPopup";

// The application as Qt shows it, its shown pop-ups marked with listPopup() after its windows.
class ApplicationWithPopups final : public QAccessibleApplication {
public:
    [[nodiscard]] int childCount() const override {
        return QAccessibleApplication::childCount() + int(popups().size());
    }
    [[nodiscard]] QAccessibleInterface* child(int index) const override {
        const int windows = QAccessibleApplication::childCount();
        // Indices below the window count are Qt's; the rest pick pop-ups in topLevelWidgets order,
        // so with 3 windows index 4 is the second shown pop-up.
        if (index < windows) return QAccessibleApplication::child(index);
        const QList<QWidget*> shown = popups();
        return index - windows < shown.size() ? QAccessible::queryAccessibleInterface(shown[index - windows])
                                              : nullptr;
    }
    [[nodiscard]] int indexOfChild(const QAccessibleInterface* child) const override {
        const int index = QAccessibleApplication::indexOfChild(child);
        // An index Qt already found, or a null child, is returned as it is.
        if (index >= 0 || !child) return index;
        // indexOf gives -1 for a widget that is not a shown, marked pop-up.
        const int popup = int(popups().indexOf(qobject_cast<QWidget*>(child->object())));
        return popup < 0 ? -1 : QAccessibleApplication::childCount() + popup;
    }

private:
    // The list is rebuilt on every call, so a pop-up counts only while it is visible.
    [[nodiscard]] static QList<QWidget*> popups() {
        QList<QWidget*> shown;
        for (QWidget* window : QApplication::topLevelWidgets())
            if (window->isVisible() && window->property(listedPopupProperty).toBool()) shown.append(window);
        return shown;
    }
};

// A button as Qt shows it (role, name, press), but invisible to screen readers while marked hidden.
class HideableButton : public QAccessibleWidget {
public:
    explicit HideableButton(QAbstractButton* button) : QAccessibleWidget(button, QAccessible::Button) {}
    [[nodiscard]] QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        if (widget()->property(hiddenProperty).toBool()) s.invisible = true;
        return s;
    }
    [[nodiscard]] QStringList actionNames() const override {
        // Press is added to Qt's actions, and doAction below carries it out as a click.
        return QAccessibleWidget::actionNames() << pressAction();
    }
    void doAction(const QString& action) override {
        if (action == pressAction())
            static_cast<QAbstractButton*>(widget())->click();
        else
            QAccessibleWidget::doAction(action);
    }
};

QAccessibleInterface* factory(const QString& className, QObject* object) {
    // The class name must match so that the application is answered only once, for its own class.
    if (object == qApp && className == QLatin1String(object->metaObject()->className()))
        return new ApplicationWithPopups;
    auto* widget = qobject_cast<QWidget*>(object);
    // Asked once per class of the object's chain, most derived first: answer for the object's own class.
    if (!widget || className != QLatin1String(object->metaObject()->className())) return nullptr;
    // A source wins over a hideable mark or a role property set on the same widget.
    if (const auto* source = dynamic_cast<const AccessibleItemSource*>(object))
        return new AccessibleItems(widget, *source);
    if (auto* button = qobject_cast<QAbstractButton*>(widget);
        button && button->property(hideableProperty).toBool())
        return new HideableButton(button);
    const QVariant role = widget->property(roleProperty);
    // The role is stored as an int and cast back here.
    if (role.isValid()) return new QAccessibleWidget(widget, QAccessible::Role(role.toInt()));
    // Null lets Qt fall back to its own interface.
    return nullptr;
}

} // namespace

void install() {
    // The static flag makes every call after the first do nothing.
    static bool installed = false;
    if (installed) return;
    installed = true;
    QAccessible::installFactory(factory);
}

void set(QWidget& widget, QAccessible::Role role) {
    widget.setProperty(roleProperty, int(role));
}

void listPopup(QWidget& popup) {
    popup.setProperty(listedPopupProperty, true);
}

void hideableButton(QAbstractButton& button) {
    button.setProperty(hideableProperty, true);
}

void setHidden(QAbstractButton& button, bool hidden) {
    // Setting the same value sends no event.
    if (button.property(hiddenProperty).toBool() == hidden) return;
    button.setProperty(hiddenProperty, hidden);
    QAccessible::State changed;
    // The event flags only invisibility as changed; readers then read the state again, which
    // HideableButton derives from the property.
    changed.invisible = true;
    QAccessibleStateChangeEvent event(&button, changed);
    QAccessible::updateAccessibility(&event);
}

} // namespace AccessibleRoles
