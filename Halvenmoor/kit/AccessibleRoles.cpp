#include "kit/AccessibleRoles.h"

#include "kit/AccessibleItems.h"

#include <QAbstractButton>
#include <QWidget>

namespace AccessibleRoles {

namespace {

constexpr const char* roleProperty = "hvAccessibleRole";
constexpr const char* hideableProperty = "hvAccessibleHideable";
constexpr const char* hiddenProperty = "hvAccessibleHidden";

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
    auto* widget = qobject_cast<QWidget*>(object);
    // Asked once per class of the object's chain, most derived first: answer for the object's own class.
    if (!widget || className != QLatin1String(object->metaObject()->className())) return nullptr;
    if (const auto* source = dynamic_cast<const AccessibleItemSource*>(object))
        return new AccessibleItems(widget, *source);
    if (auto* button = qobject_cast<QAbstractButton*>(widget); button && button->property(hideableProperty).toBool())
        return new HideableButton(button);
    const QVariant role = widget->property(roleProperty);
    if (role.isValid()) return new QAccessibleWidget(widget, QAccessible::Role(role.toInt()));
    return nullptr;
}

} // namespace

void install() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    QAccessible::installFactory(factory);
}

void set(QWidget& widget, QAccessible::Role role) {
    widget.setProperty(roleProperty, int(role));
}

void hideableButton(QAbstractButton& button) {
    button.setProperty(hideableProperty, true);
}

void setHidden(QAbstractButton& button, bool hidden) {
    if (button.property(hiddenProperty).toBool() == hidden) return;
    button.setProperty(hiddenProperty, hidden);
    QAccessible::State changed;
    changed.invisible = true;
    QAccessibleStateChangeEvent event(&button, changed);
    QAccessible::updateAccessibility(&event);
}

} // namespace AccessibleRoles
