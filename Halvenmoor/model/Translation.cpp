/*
 * Loads the built-in English translation resource and installs it into the running application.
 */
#include "model/Translation.h"

#include <QCoreApplication>
#include <QTranslator>

static void initTranslationResources() {
    Q_INIT_RESOURCE(translations);
}

namespace hv::Translation {

bool install() {
    initTranslationResources();
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return false;
    // The application owns it, so it lives as long as the application does; a translator that
    // fails to load or install is deleted below.
    auto* translator = new QTranslator(app);
    if (!translator->load(QStringLiteral(":/i18n/halvenmoor_en.qm")) ||
        !QCoreApplication::installTranslator(translator)) {
        delete translator;
        return false;
    }
    return true;
}

} // namespace hv::Translation
