/*
 * Sets up the Qt process and one QApplication, then runs every test.
 */
#include "AppTestSupport.h"

#include <QApplication>

int main(int argc, char** argv) {
    // Runs before the QApplication is created.
    hvtest::prepareQtProcess();
    QApplication app(argc, argv);
    return hvtest::runAllTests(argc, argv);
}
