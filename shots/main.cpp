// Renders every contact sheet offscreen, in dark and light, at device pixel ratio 1 and 2, into the folder
// given as the only argument (default build/shots). Exits non-zero when a file cannot be written or when Qt
// printed any warning while building or rendering, so that the CI test catches layout and painting faults.
#include "QtTsanSuppressions.h"
#include "ShotSheet.h"

#include "kit/AppStyle.h"
#include "look/Appearance.h"
#include "look/FrameTicker.h"
#include "look/Motion.h"
#include "model/Translation.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLayout>
#include <QTemporaryDir>
#include <QTextStream>
#include <clocale>
#include <cstdio>

HV_QT_TSAN_SUPPRESSIONS

namespace {

int g_warnings = 0;
QtMessageHandler g_previous = nullptr;

void recordWarnings(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type == QtWarningMsg || type == QtCriticalMsg || type == QtFatalMsg) ++g_warnings;
    if (g_previous) g_previous(type, context, message);
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt warns without a runtime folder; a CI job often has none. A private one lives as long as the run.
    QTemporaryDir runtime;
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR") && runtime.isValid()) {
        QFile::setPermissions(runtime.path(),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    }
    g_previous = qInstallMessageHandler(recordWarnings);
    QApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    hv::Translation::install();
    const QString outDir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("build/shots");
    if (!QDir().mkpath(outDir)) {
        std::fprintf(stderr, "hv-shots: cannot create %s\n", qPrintable(outDir));
        return 1;
    }

    // Still pictures: animations jump to their end and the stripes stand at a fixed phase.
    Motion::setSpeedFactor(0);
    FrameTicker::shared().setClock([] { return 0.3; });
    Appearance appearance;
    AppStyle::install(appearance);

    int failures = 0;
    int written = 0;
    for (const ShotSheet& sheet : allShotSheets()) {
        for (const bool dark : {true, false}) {
            appearance.setSetting(dark ? AppAppearance::Dark : AppAppearance::Light);
            // The sheet is a child of a small window: a window would be cut to the offscreen screen's size,
            // a child keeps the size it asks for.
            QWidget window;
            window.setAttribute(Qt::WA_DontShowOnScreen);
            window.resize(64, 64);
            std::unique_ptr<QWidget> built = sheet.build();
            QWidget* widget = built.release();
            widget->setParent(&window);
            widget->resize(widget->sizeHint());
            window.show();
            // Showing polishes the widgets, which may change their hints: settle the size again.
            for (int pass = 0; pass < 3; ++pass) {
                QCoreApplication::processEvents();
                if (widget->size() == widget->sizeHint()) break;
                widget->resize(widget->sizeHint());
            }
            for (const int ratio : {1, 2}) {
                QImage image(widget->size() * ratio, QImage::Format_ARGB32_Premultiplied);
                image.setDevicePixelRatio(ratio);
                image.fill(Qt::transparent);
                widget->render(&image);
                const QString file =
                    QStringLiteral("%1/%2-%3@%4x.png")
                        .arg(outDir, sheet.name, dark ? QStringLiteral("dark") : QStringLiteral("light"))
                        .arg(ratio);
                if (image.save(file)) {
                    ++written;
                } else {
                    std::fprintf(stderr, "hv-shots: cannot write %s\n", qPrintable(file));
                    ++failures;
                }
            }
        }
    }
    std::printf("hv-shots: %d files in %s, %d Qt warnings\n", written, qPrintable(outDir), g_warnings);
    return failures == 0 && g_warnings == 0 ? 0 : 1;
}
