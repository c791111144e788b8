/*
 * Tests the About text helpers, the app icon, and the About and Settings windows built over the
 * shell harness's model, updater, share-suggestion recorder and access probe. Each fixture test
 * calls `launch()` before building a window. Checks go through the windows' accessors to their
 * buttons and boxes, through accessibility interfaces and key events, and through pixel probes of
 * rendered pictures against theme colours. Settings changes are checked where they land: the
 * model, the updater fake, the preferences store and the recorded call log.
 */
#include "ShellHarness.h"

#include "PixelProbe.h"
#include "look/ThemePalette.h"

#include "base/ByteSize.h"
#include "kit/AccessibleRoles.h"
#include "shell/AboutText.h"
#include "shell/AboutWindow.h"
#include "shell/AccessSettings.h"
#include "shell/AppIcon.h"
#include "shell/GeneralSettings.h"
#include "shell/SettingsWindow.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>

using hv::AboutText::recoveredCaption;
using hv::AboutText::versionLine;

using SettingsAndAbout = hvtest::ShellTest;

// An empty part is shown as "?", each part on its own. The default arguments give a line starting
// "version 0.".
TEST(AboutText, VersionLineShowsUnknownPartsAsQuestionMarks) {
    EXPECT_EQ(versionLine("1.4", "27"), "version 1.4 (27)");
    EXPECT_EQ(versionLine("1.4", ""), "version 1.4 (?)");
    EXPECT_EQ(versionLine("", ""), "version ? (?)");
    EXPECT_TRUE(versionLine().startsWith("version 0."));
}

// Without a start date the caption is the bare word. The German form is checked only for day-first
// order and the year, not for the whole text.
TEST(AboutText, CaptionNamesTheStartDateInTheLocalesOrder) {
    EXPECT_EQ(recoveredCaption(std::nullopt), "recovered");
    const QDateTime since(QDate(2025, 3, 7), QTime(12, 0));
    const QString english = recoveredCaption(since, QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(english, "recovered since Mar 7, 2025");
    const QString german = recoveredCaption(since, QLocale(QLocale::German, QLocale::Germany));
    EXPECT_TRUE(german.startsWith("recovered since 7.")) << german.toStdString();
    EXPECT_TRUE(german.contains("2025"));
}

// The window system gets fixed images of the icon; each must load and show the drawing at its size.
TEST(AppIcon, WindowImagesAreTheDrawingAtEachSize) {
    // The window icon must carry exactly these four fixed sizes, in this order.
    const QIcon window = hv::AppIcon::windowIcon();
    const QList<QSize> sizes = window.availableSizes();
    ASSERT_EQ(sizes, (QList<QSize>{{16, 16}, {32, 32}, {64, 64}, {128, 128}}));
    for (const QSize& size : sizes) {
        const QImage image = window.pixmap(size).toImage().convertToFormat(QImage::Format_ARGB32);
        const QImage drawn =
            hv::AppIcon::icon().pixmap(size).toImage().convertToFormat(QImage::Format_ARGB32);
        ASSERT_EQ(image.size(), size);
        ASSERT_EQ(drawn.size(), size);
        // `difference` is the summed absolute gap over all four channels of every pixel. Dividing
        // by 4·w·h gives the mean gap per channel, which must stay under 4 of 255. For 16×16 that
        // allows a total below 4·16·16·4 = 4096.
        double difference = 0;
        for (int y = 0; y < size.height(); ++y)
            for (int x = 0; x < size.width(); ++x) {
                const QColor a = image.pixelColor(x, y), b = drawn.pixelColor(x, y);
                difference += std::abs(a.alpha() - b.alpha()) + std::abs(a.red() - b.red()) +
                              std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
            }
        EXPECT_LT(difference / (4.0 * size.width() * size.height()), 4.0) << size.width();
    }
}

// With nothing recovered the card shows one sentence. With a total it shows two texts: the size
// and the caption.
TEST_F(SettingsAndAbout, AboutCardShowsTheTotalOrTheSentence) {
    launch();
    hv::AboutWindow about(*model);
    EXPECT_EQ(about.cardTexts(),
              QStringList{"Nothing recovered yet. Put something big in the Waste bin and empty it."});
    model->setRecoveredBytes(12'400'000'000);
    EXPECT_EQ(about.cardTexts(), (QStringList{"12.4 GB", "recovered"}));
    // In binary units 12,400,000,000 bytes ÷ 2^30 ≈ 11.548, shown as "11.5 GB". That matches what
    // `ByteSize::string` gives under the same setting.
    model->setUsesBinarySizes(true);
    EXPECT_EQ(about.cardTexts().front(), QString::fromStdString(hv::ByteSize::string(12'400'000'000)));
    EXPECT_EQ(about.cardTexts().front(), "11.5 GB");
    model->setUsesBinarySizes(false);
}

TEST_F(SettingsAndAbout, GeneralTabWritesThroughItsOwners) {
    launch();
    // Checks start off while downloads start on, so the installs box should appear disabled yet
    // ticked.
    updater->checks = false;
    updater->downloads = true;
    hvtest::RecordingShareSuggestions share(log);
    hv::SettingsWindow window(*model, *updater, share, *harness.access);
    window.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(window.width(), 520);
    EXPECT_EQ(window.tabs()->count(), 2);
    EXPECT_EQ(window.tabs()->tabText(0), "General");
    hv::GeneralSettings* general = window.general();

    // Three segments in case order; choosing one changes the appearance at once.
    EXPECT_EQ(general->appearanceButton(0)->text(), "Dark");
    EXPECT_EQ(general->appearanceButton(1)->text(), "Light");
    EXPECT_EQ(general->appearanceButton(2)->text(), "Match System");
    // Only three segments exist; index 3 gives null.
    EXPECT_EQ(general->appearanceButton(3), nullptr);
    log.clear();
    // Clicking a segment sets the model's appearance at once. The log records exactly one
    // appearance call.
    general->appearanceButton(1)->click();
    EXPECT_EQ(model->appearance(), AppAppearance::Light);
    EXPECT_EQ(log, hvtest::CallLog{"appearance"});

    // Automatic downloads are greyed out while checks are off, keeping their tick.
    EXPECT_FALSE(general->installsBox()->isEnabled());
    EXPECT_TRUE(general->installsBox()->isChecked());
    // Turning checks on through the box writes to the updater and re-enables the installs box,
    // which kept its tick throughout.
    general->checksBox()->click();
    EXPECT_TRUE(updater->checks);
    EXPECT_TRUE(general->installsBox()->isEnabled());
    EXPECT_TRUE(general->installsBox()->isChecked());

    general->binaryBox()->click();
    EXPECT_TRUE(model->usesBinarySizes());
    // The remember box writes through the model into the preferences store under "remembersScans".
    general->rememberBox()->click();
    EXPECT_FALSE(model->remembersScans());
    EXPECT_EQ(harness.preferences->boolValue("remembersScans"), false);
    // A change made elsewhere shows here.
    model->setShowsCongratulations(false);
    EXPECT_FALSE(general->celebrateBox()->isChecked());
    general->shareBox()->click();
    EXPECT_FALSE(share.enabled);
}

// The appearance choice is read as radio buttons; Escape closes the window wherever its focus is.
TEST_F(SettingsAndAbout, TheAppearanceIsARadioChoiceAndEscapeClosesTheWindow) {
    launch();
    hvtest::RecordingShareSuggestions share(log);
    hv::SettingsWindow window(*model, *updater, share, *harness.access);
    window.show();
    QApplication::setActiveWindow(&window);
    QCoreApplication::processEvents();
    hv::GeneralSettings* general = window.general();
    for (int i = 0; i < 3; ++i) {
        QAccessibleInterface* segment = QAccessible::queryAccessibleInterface(general->appearanceButton(i));
        ASSERT_NE(segment, nullptr);
        EXPECT_EQ(segment->role(), QAccessible::RadioButton) << i;
        EXPECT_EQ(segment->state().checked, general->appearanceButton(i)->isChecked()) << i;
    }
    for (QWidget* focus : {static_cast<QWidget*>(general->appearanceButton(0)),
                           static_cast<QWidget*>(general->celebrateBox())}) {
        for (const QKeySequence& key : {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)}) {
            // The window is shown again before each key, because the previous key hid it. Both
            // Escape and Ctrl+W are tried from a segment and from a check box.
            window.show();
            focus->setFocus();
            QTest::keySequence(focus, key);
            EXPECT_FALSE(window.isVisible()) << key.toString().toStdString();
        }
    }
}

// Tab comes to the appearance choice on the chosen segment, whichever it is, as to a set of radio buttons.
TEST_F(SettingsAndAbout, TabComesToTheChosenAppearance) {
    launch();
    hvtest::RecordingShareSuggestions share(log);
    // A new window is made for each value, so the checked segment reflects the model's appearance
    // at construction.
    for (const AppAppearance chosen : {AppAppearance::Light, AppAppearance::System, AppAppearance::Dark}) {
        model->setAppearance(chosen);
        hv::SettingsWindow window(*model, *updater, share, *harness.access);
        window.show();
        QApplication::setActiveWindow(&window);
        QCoreApplication::processEvents();
        hv::GeneralSettings* general = window.general();
        QAbstractButton* checked = nullptr;
        for (int i = 0; i < 3; ++i)
            if (general->appearanceButton(i)->isChecked()) checked = general->appearanceButton(i);
        ASSERT_NE(checked, nullptr);
        // The tab bar comes just before the choice.
        window.tabs()->tabBar()->setFocus(Qt::TabFocusReason);
        QTest::keyClick(window.tabs()->tabBar(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), checked) << checked->text().toStdString();
    }
}

// About and Settings are dialogs to a screen reader, named by their titles; About closes by the keys that
// close Settings, though nothing in it takes the keyboard.
TEST_F(SettingsAndAbout, AboutAndSettingsReadAsDialogsAndAboutClosesByKeys) {
    // The roles are installed before the windows are queried, so both report `Dialog`, named by
    // the window title.
    AccessibleRoles::install(); // as the app's style does
    launch();
    hvtest::RecordingShareSuggestions share(log);
    hv::SettingsWindow settings(*model, *updater, share, *harness.access);
    hv::AboutWindow about(*model);
    for (QWidget* window : {static_cast<QWidget*>(&settings), static_cast<QWidget*>(&about)}) {
        QAccessibleInterface* i = QAccessible::queryAccessibleInterface(window);
        ASSERT_NE(i, nullptr);
        EXPECT_EQ(i->role(), QAccessible::Dialog);
        EXPECT_EQ(i->text(QAccessible::Name), window->windowTitle());
    }
    // About is made active before each key, since it holds no focusable child of its own to
    // receive the key.
    for (const QKeySequence& key : {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)}) {
        about.show();
        QApplication::setActiveWindow(&about);
        QTest::keySequence(&about, key);
        EXPECT_FALSE(about.isVisible()) << key.toString().toStdString();
    }
}

TEST_F(SettingsAndAbout, AccessTabFollowsTheProbeAtActivation) {
    launch();
    harness.access->granted = false;
    // The tab reads the probe when built. A later change shows only after `refresh()`.
    hv::AccessSettings tab(*harness.access);
    EXPECT_FALSE(tab.isGranted());
    harness.access->granted = true;
    tab.refresh();
    EXPECT_TRUE(tab.isGranted());
}

TEST_F(SettingsAndAbout, GeneralTabFollowsALiveSwitchOfTheAppearance) {
    launch();
    hvtest::RecordingShareSuggestions share(log);
    // As the app does: the standard widgets' palette follows the appearance.
    const QMetaObject::Connection palette =
        QObject::connect(&m_appearance, &Appearance::isDarkChanged,
                         [this] { QApplication::setPalette(ThemePalette::build(m_appearance.isDark())); });
    setDark(true);
    hv::SettingsWindow window(*model, *updater, share, *harness.access);
    window.show();
    QCoreApplication::processEvents();
    hv::GeneralSettings* general = window.general();
    // Dark, light and dark again exercises a live switch in both directions on one window.
    for (const bool dark : {true, false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        setDark(dark);
        // Light chosen: the other two segments in the neutral fill of the appearance shown now.
        general->appearanceButton(1)->setChecked(true);
        QCoreApplication::processEvents();
        const QImage picture = render(window, 1, dark);
        for (int i = 0; i < 3; ++i) {
            const QAbstractButton* segment = general->appearanceButton(i);
            // Each probe point is 5 px in from a segment's left edge at half its height. The Light
            // segment must show the accent colour and the other two the control fill of the
            // current appearance.
            const QPointF at = QPointF(segment->mapTo(&window, QPoint(5, segment->height() / 2)));
            const QColor expected = (i == 1 ? Theme::accent : Theme::controlFill).color(dark);
            EXPECT_EQ(hvtest::probe(picture, at, expected, QStringLiteral("settings-picker-%1").arg(i)), "")
                << "segment " << i;
        }
        // A ticked box is filled with the accent colour.
        const QCheckBox* box = general->celebrateBox();
        ASSERT_TRUE(box->isChecked());
        // The extra 0.2 px moves the probe point off an exact pixel boundary inside the ticked
        // box.
        EXPECT_EQ(hvtest::probe(picture, QPointF(box->mapTo(&window, QPoint(5, 3))) + QPointF(0.2, 0.2),
                                Theme::accent.color(dark), QStringLiteral("settings-box")),
                  "");
    }
    QObject::disconnect(palette);
    // Both tabs must carry an icon.
    EXPECT_FALSE(window.tabs()->tabIcon(0).isNull());
    EXPECT_FALSE(window.tabs()->tabIcon(1).isNull());
}
