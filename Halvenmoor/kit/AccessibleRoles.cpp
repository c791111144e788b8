#include "kit/AccessibleRoles.h"

#include "kit/AccessibleItems.h"

#include <QWidget>

namespace AccessibleRoles {

namespace {

constexpr const char* roleProperty = "hvAccessibleRole";

QAccessibleInterface* factory(const QString& className, QObject* object) {
    auto* widget = qobject_cast<QWidget*>(object);
    // Asked once per class of the object's chain, most derived first: answer for the object's own class.
    if (!widget || className != QLatin1String(object->metaObject()->className())) return nullptr;
    if (const auto* source = dynamic_cast<const AccessibleItemSource*>(object))
        return new AccessibleItems(widget, *source);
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

} // namespace AccessibleRoles
