#include <QApplication>
#include <QLabel>

// Placeholder entry until the app shell lands: opens a window that says what is missing.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QLabel label(QObject::tr("Halvenmoor: the app window is still being built."));
    label.setMinimumSize(480, 160);
    label.setAlignment(Qt::AlignCenter);
    label.show();
    return app.exec();
}
