#include "shell/AppIcon.h"

// Resources of a static library are registered only when asked for by name.
static void initAppResources() {
    Q_INIT_RESOURCE(app);
}

namespace hv::AppIcon {

QIcon icon() {
    static const bool registered = (initAppResources(), true);
    (void)registered;
    return QIcon(QStringLiteral(":/app/halvenmoor.svg"));
}

} // namespace hv::AppIcon
