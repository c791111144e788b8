/*
 * Tests the update interface against a shared AppUpdaterState: the restart button, the screen
 * shown when an update is required, and the update message boxes. Each view is built on one state
 * object, and the test then calls setReady or setDownloading on that state. The view must follow
 * those changes by itself, with no further calls from the test. Checks cover which single control
 * is visible, what the labels say, and which callback a click or the Return key runs.
 * UpdateDialogs is tested apart from the state, through the message box it exposes as current().
 */
#include "kit/KitFixture.h"
#include "kit/PillButton.h"
#include "services/AppUpdaterState.h"
#include "services/ui/RestartToUpdateButton.h"
#include "services/ui/UpdateDialogs.h"
#include "services/ui/UpdateRequiredView.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>

using namespace hv;

namespace {

// Only renames KitTest so the cases below group under UpdateViews.
class UpdateViews : public KitTest {};

// Download page shared by the tests. The error dialog must embed it whole, and the screen's link
// must open it unchanged even though its text is shortened.
const QUrl downloadPage(QStringLiteral("https://example.org/download/"));

} // namespace

TEST_F(UpdateViews, RestartButtonAppearsOnlyWithAReadyUpdate) {
    AppUpdaterState state;
    RestartToUpdateButton button(state);
    // With no ready update in the state, the button starts hidden.
    EXPECT_FALSE(button.isVisibleTo(nullptr));

    // As with HV_UPDATE_READY=9.9: shown at once, the tooltip names 9.9, pressing it does nothing.
    state.setReady({QStringLiteral("9.9"), [] {}});
    // isHidden is checked rather than isVisible, because the button is never shown as a window and
    // isVisible would stay false either way.
    EXPECT_FALSE(button.isHidden());
    EXPECT_FALSE(button.button()->isHidden());
    EXPECT_EQ(
        button.button()->toolTip(),
        QStringLiteral("Halvenmoor 9.9 is ready. Restart to install it now, or it installs when you quit."));
    button.button()->click();

    // A later ready update replaces the first, and its installNow is what the button runs.
    int installs = 0;
    state.setReady({QStringLiteral("1.0.2"), [&] { ++installs; }});
    EXPECT_TRUE(button.button()->toolTip().contains(QStringLiteral("1.0.2")));
    button.button()->click();
    EXPECT_EQ(installs, 1);
    // Pins the inner button's size: 28 high, with 12 of horizontal padding.
    EXPECT_EQ(button.button()->style().height, 28);
    EXPECT_EQ(button.button()->style().horizontalPadding, 12);
}

TEST_F(UpdateViews, UpdateScreenOffersOneActionFromTheState) {
    // Each row sets the state before the view exists and names the one control expected to be
    // visible.
    struct Case {
        const char* name;
        bool ready;
        std::optional<QString> downloading;
        const char* shown; // "restart", "progress" or "update"
    };
    // The last row shows that a ready update outranks a download in progress.
    const Case cases[] = {
        {"nothing yet", false, std::nullopt, "update"},
        {"downloading", false, QStringLiteral("2.0"), "progress"},
        {"ready", true, std::nullopt, "restart"},
        {"ready while a newer one downloads", true, QStringLiteral("2.1"), "restart"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AppUpdaterState state;
        int installs = 0;
        int checks = 0;
        // Both setters run before the view is constructed, so this covers the initial layout; the
        // next test covers live changes.
        if (c.ready) state.setReady({QStringLiteral("2.0"), [&] { ++installs; }});
        state.setDownloading(c.downloading);
        // The first callback is what "Update Now" runs, counted in checks; the second is left
        // empty.
        UpdateRequiredView view(state, QStringLiteral("1.0.2"), downloadPage, {[&] { ++checks; }, {}});
        view.resize(600, 520);
        // show() is needed because isVisible is false for a widget that was never shown.
        view.show();
        const QString shown = QString::fromLatin1(c.shown);
        EXPECT_EQ(view.restartButton()->isVisible(), shown == QLatin1String("restart"));
        EXPECT_EQ(view.progressRow()->isVisible(), shown == QLatin1String("progress"));
        EXPECT_EQ(view.updateNowButton()->isVisible(), shown == QLatin1String("update"));
        if (shown == QLatin1String("progress")) {
            const QList<QLabel*> labels = view.progressRow()->findChildren<QLabel*>();
            // The progress row holds exactly one label, naming the version passed to
            // setDownloading.
            ASSERT_EQ(labels.size(), 1);
            EXPECT_EQ(labels[0]->text(), QStringLiteral("Downloading Halvenmoor 2.0…"));
        }
        // Return presses the button shown; the progress row has none.
        QTest::keyClick(&view, Qt::Key_Return);
        // Return reaches only the visible button, so each counter moves in exactly one kind of row
        // and neither moves for the progress row.
        EXPECT_EQ(installs, shown == QLatin1String("restart") ? 1 : 0);
        EXPECT_EQ(checks, shown == QLatin1String("update") ? 1 : 0);
    }
}

TEST_F(UpdateViews, UpdateScreenFollowsTheDownloadAndFallsBackToTheLink) {
    AppUpdaterState state;
    QList<QUrl> opened;
    // An empty installed version, and a second callback that records every URL the link asks to
    // open.
    UpdateRequiredView view(state, QString(), downloadPage,
                            {[] {}, [&](const QUrl& url) { opened.append(url); }});
    view.show();
    QList<QLabel*> labels = view.findChildren<QLabel*>();
    bool explained = false;
    for (QLabel* label : labels)
        explained |= label->text().startsWith(QStringLiteral("This version (0) is no longer supported."));
    EXPECT_TRUE(explained); // no installed version reads as "0"

    // These state changes come after show(), so the view must switch controls live.
    state.setDownloading(QStringLiteral("2.0"));
    EXPECT_TRUE(view.progressRow()->isVisible());
    state.setDownloading(std::nullopt); // a failed download brings "Update Now" back
    EXPECT_TRUE(view.updateNowButton()->isVisible());

    // The link's text drops the scheme and the trailing slash of downloadPage, but the click
    // passes the full URL.
    EXPECT_EQ(view.link()->text(), QStringLiteral("example.org/download"));
    EXPECT_TRUE(view.link()->font().underline());
    QTest::mouseClick(view.link(), Qt::LeftButton);
    EXPECT_EQ(opened, QList<QUrl>{downloadPage});
}

TEST_F(UpdateViews, UpdateScreenShowsTheWholeExplanationAtWindowSizes) {
    AppUpdaterState state;
    UpdateRequiredView view(state, QStringLiteral("0.1.0"), downloadPage, {[] {}, {}});
    // The same view is resized for each size, from a short window to a large one.
    for (const QSize size : {QSize(680, 420), QSize(900, 700), QSize(1166, 803)}) {
        SCOPED_TRACE(size.width());
        view.resize(size);
        view.show();
        // Processing events lets the layout settle before geometry is read.
        QCoreApplication::processEvents();
        const QLabel* label = view.explanation();
        // Two lines at most 380 wide, and the label as high as they need, inside the screen.
        EXPECT_LE(label->width(), 380);
        // Measuring the wrapped text at the label's own width gives the number of lines it takes;
        // twice the line spacing means exactly two lines.
        const QRect text = label->fontMetrics().boundingRect(
            QRect(0, 0, label->width(), 1000), Qt::AlignHCenter | Qt::TextWordWrap, label->text());
        EXPECT_EQ(text.height(), 2 * label->fontMetrics().lineSpacing());
        EXPECT_GE(label->height(), text.height());
        EXPECT_TRUE(view.rect().contains(label->geometry()));
        // The label must be centred horizontally in the view at every size.
        EXPECT_EQ(label->geometry().center().x(), view.rect().center().x());
    }
}

TEST_F(UpdateViews, DialogsAnswerOnceAndShowTheDownloadLinkWithErrors) {
    UpdateDialogs dialogs;
    // The informative text must carry the download page as an HTML href.
    dialogs.showError(QStringLiteral("updates come from where it was installed"), downloadPage);
    ASSERT_NE(dialogs.current(), nullptr);
    EXPECT_TRUE(dialogs.current()->informativeText().contains(
        QStringLiteral("href=\"https://example.org/download/\"")));

    UpdateItem item;
    item.version = item.displayVersion = QStringLiteral("2.0");
    QList<UpdateUserDriver::Choice> replies;
    dialogs.showUpdateFound(item, [&](UpdateUserDriver::Choice choice) { replies.append(choice); });
    QMessageBox* box = dialogs.current();
    ASSERT_NE(box, nullptr);
    QAbstractButton* skip = nullptr;
    // Finds the skip button by its visible text.
    for (QAbstractButton* button : box->buttons())
        if (button->text() == QStringLiteral("Skip This Version")) skip = button;
    ASSERT_NE(skip, nullptr);
    // Clicking Skip and then calling dismiss() must yield exactly one reply. Flushing deferred
    // deletes makes any reply sent when the box is destroyed show up in replies.
    skip->click();
    dialogs.dismiss();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(replies, QList<UpdateUserDriver::Choice>{UpdateUserDriver::Choice::skip});
}
