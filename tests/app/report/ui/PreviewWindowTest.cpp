#include "report/ui/PreviewWindow.h"
#include "TestSupport.h"
#include "fakes/EventWait.h"
#include "platform/BackgroundPool.h"
#include "report/QuickLook.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QTest>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>

using hv::PreviewContent;

namespace {

class PreviewWindowTest : public ::testing::Test {
protected:
    // Shows `path` through the controller and waits for the read.
    void toggleAndWait(const std::string& path) {
        quickLook.toggle(path);
        pool.waitForDone();
        ASSERT_TRUE(hvtest::processEventsUntil([&] {
            return window.content().path == path && (window.content().kind != PreviewContent::Kind::facts ||
                                                     window.content().modified.isValid());
        }));
    }

    hv::test::TempDir dir;
    hv::BackgroundPool pool{1};
    hv::PreviewWindow window{nullptr, &pool};
    hv::QuickLook quickLook;
    PreviewWindowTest() { quickLook.setPanel(&window); }
    ~PreviewWindowTest() override { pool.waitForDone(); }
};

} // namespace

// The real window under the controller: the same file twice closes it, another switches it, and after its
// own close button the same file opens it again.
TEST_F(PreviewWindowTest, TogglesLikeThePanel) {
    const std::string notes = dir.path() / "notes.txt";
    std::ofstream(notes) << "first line & <more>\n";
    const std::string blob = dir.write("blob.bin", 0).string();
    std::ofstream(blob, std::ios::binary) << std::string("\0\1\2", 3);

    toggleAndWait(notes);
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(window.windowFlags().testFlag(Qt::Tool));
    EXPECT_EQ(window.windowTitle(), "notes.txt");
    EXPECT_EQ(window.findChild<QPlainTextEdit*>()->toPlainText(), "first line & <more>\n");

    toggleAndWait(blob);
    EXPECT_TRUE(window.isVisible()) << "another file switches";
    EXPECT_EQ(window.content().kind, PreviewContent::Kind::facts);
    auto* const pages = window.findChild<QStackedWidget*>();
    EXPECT_EQ(pages->currentIndex(), 2);

    quickLook.toggle(blob);
    EXPECT_FALSE(window.isVisible()) << "the same file again closes";

    toggleAndWait(blob);
    EXPECT_TRUE(window.isVisible());
    window.close(); // its own close button
    EXPECT_FALSE(window.isVisible());
    toggleAndWait(blob);
    EXPECT_TRUE(window.isVisible()) << "reopens after an outside close";
}

// A read that ends after another file was asked for is dropped, so a slow first file never replaces the
// second.
TEST_F(PreviewWindowTest, OnlyTheLastReadIsShown) {
    const std::string first = dir.write("first.txt", 10).string();
    const std::string second = dir.write("second.txt", 10).string();
    window.showFile(first);
    window.showFile(second);
    pool.waitForDone();
    QCoreApplication::processEvents();
    ASSERT_TRUE(hvtest::processEventsUntil([&] { return window.content().modified.isValid(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(window.content().path, second);
    EXPECT_EQ(window.windowTitle(), "second.txt");
}

// Escape and Space close the preview once the person has clicked into it, whether the keys reach the
// window itself (a file shown by its facts) or its text view (the start of a text).
TEST_F(PreviewWindowTest, EscapeAndSpaceCloseIt) {
    const std::string notes = dir.path() / "notes.txt";
    std::ofstream(notes) << std::string(4000, 'x') << '\n';
    const std::string blob = dir.write("blob.bin", 0).string();
    std::ofstream(blob, std::ios::binary) << std::string("\0\1\2", 3);
    const auto text = [&]() -> QWidget* { return window.findChild<QPlainTextEdit*>(); };
    const auto self = [&]() -> QWidget* { return &window; };
    const struct {
        const char* name;
        std::string path;
        Qt::Key key;
        std::function<QWidget*()> target;
    } cases[] = {
        {"Escape on the text", notes, Qt::Key_Escape, text},
        {"Space on the text", notes, Qt::Key_Space, text},
        {"Escape on the facts", blob, Qt::Key_Escape, self},
        {"Space on the facts", blob, Qt::Key_Space, self},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        toggleAndWait(c.path);
        ASSERT_TRUE(window.isVisible());
        QTest::keyClick(c.target(), Qt::Key_A);
        EXPECT_TRUE(window.isVisible()) << "another key leaves it open";
        QTest::keyClick(c.target(), c.key);
        EXPECT_FALSE(window.isVisible());
    }
}
