#include "AppTestSupport.h"

#include "QtTsanSuppressions.h"
#include "model/Translation.h"

#include <QByteArray>
#include <clocale>
#include <gtest/gtest.h>

HV_QT_TSAN_SUPPRESSIONS

namespace hvtest {

void prepareQtProcess() {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen"));
}

int runAllTests(int argc, char** argv) {
    // Qt sets the locale from the environment; numbers in files and tests are always "C".
    std::setlocale(LC_NUMERIC, "C");
    // Texts are checked as the app shows them, with its English plural forms.
    hv::Translation::install();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

} // namespace hvtest
