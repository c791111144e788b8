#include "shell/AppIcon.h"

// Resources of a static library are registered only when asked for by name.
static void initAppResources() {
    Q_INIT_RESOURCE(app);
}

namespace hv::AppIcon {

namespace {
void registerResources() {
    static const bool registered = (initAppResources(), true);
    (void)registered;
}
} // namespace

QIcon icon() {
    registerResources();
    return QIcon(QStringLiteral(":/app/halvenmoor.svg"));
}

QIcon windowIcon() {
    registerResources();
    // The window system takes every size an icon has; a drawing would be parsed and rendered once per size
    // while the first window is made, which delays the window.
    QIcon icon;
    for (const int size : {16, 32, 64, 128})
        icon.addFile(QStringLiteral(":/app/halvenmoor-%1.png").arg(size), QSize(size, size));
    return icon;
}

} // namespace hv::AppIcon
