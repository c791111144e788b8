#include "AppTestSupport.h"

#include <QGuiApplication>

// Models need no widgets; QGuiApplication gives them fonts, colours and images.
int main(int argc, char** argv) {
    hvtest::prepareQtProcess();
    QGuiApplication app(argc, argv);
    return hvtest::runAllTests(argc, argv);
}
