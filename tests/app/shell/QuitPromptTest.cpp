// The real quit prompt: a message box the tests of the shell replace with a scripted one.
#include "shell/MessageBoxQuitPrompter.h"
#include "shell/QuitWarning.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// A window's title names it in the task switcher, and the message reads as a paragraph, not as a column of
// a few words (the box once sized itself to 232 pixels).
TEST(QuitPromptTest, TitledAndWideEnoughForItsMessage) {
    hv::MessageBoxQuitPrompter prompter;
    QString title;
    int width = 0;
    QTimer::singleShot(0, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            title = box->windowTitle();
            width = box->width();
        }
        prompter.revise(std::nullopt); // nothing is lost any more: the prompt ends as "Quit Anyway"
    });
    const hv::QuitWarning warning{
        hv::QuitWarning::Reason::scanning, QStringLiteral("Scanning in progress"),
        QStringLiteral("Halvenmoor is currently scanning a disk. If you quit now, the scan will not be "
                       "completed.")};
    EXPECT_TRUE(prompter.quitAnyway(warning));
    EXPECT_EQ(title, QStringLiteral("Quit Halvenmoor"));
    EXPECT_GE(width, hv::MessageBoxQuitPrompter::messageWidth + 40);
}

} // namespace
