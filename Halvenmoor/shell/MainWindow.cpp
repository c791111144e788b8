#include "shell/MainWindow.h"

#include "shell/RootWidget.h"

#include <QCloseEvent>
#include <QTimer>

namespace hv {

MainWindow::MainWindow(RootWidget* root, QWidget* parent) : QMainWindow(parent), m_root(root) {
    setWindowTitle(QStringLiteral("Halvenmoor"));
    setCentralWidget(root);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    event->accept();
    // After the window is hidden, so that the shell sees no visible window left.
    QTimer::singleShot(0, this, &MainWindow::closed);
}

} // namespace hv
