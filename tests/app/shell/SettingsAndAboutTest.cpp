#include "ShellHarness.h"

#include "base/ByteSize.h"
#include "shell/AboutText.h"
#include "shell/AboutWindow.h"
#include "shell/AccessSettings.h"
#include "shell/GeneralSettings.h"
#include "shell/SettingsWindow.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QTabWidget>

using hv::AboutText::recoveredCaption;
using hv::AboutText::versionLine;

using SettingsAndAbout = hvtest::ShellTest;

TEST(AboutText, VersionLineShowsUnknownPartsAsQuestionMarks) {
    EXPECT_EQ(versionLine("1.4", "27"), "version 1.4 (27)");
    EXPECT_EQ(versionLine("1.4", ""), "version 1.4 (?)");
    EXPECT_EQ(versionLine("", ""), "version ? (?)");
    EXPECT_TRUE(versionLine().startsWith("version 0."));
}

TEST(AboutText, CaptionNamesTheStartDateInTheLocalesOrder) {
    EXPECT_EQ(recoveredCaption(std::nullopt), "recovered");
    const QDateTime since(QDate(2025, 3, 7), QTime(12, 0));
    const QString english = recoveredCaption(since, QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(english, "recovered since Mar 7, 2025");
    const QString german = recoveredCaption(since, QLocale(QLocale::German, QLocale::Germany));
    EXPECT_TRUE(german.startsWith("recovered since 7.")) << german.toStdString();
    EXPECT_TRUE(german.contains("2025"));
}

TEST_F(SettingsAndAbout, AboutCardShowsTheTotalOrTheSentence) {
    launch();
    hv::AboutWindow about(*model);
    EXPECT_EQ(about.cardTexts(),
              QStringList{"Nothing recovered yet. Put something big in the Waste bin and empty it."});
    model->setRecoveredBytes(12'400'000'000);
    EXPECT_EQ(about.cardTexts(), (QStringList{"12.4 GB", "recovered"}));
    model->setUsesBinarySizes(true);
    EXPECT_EQ(about.cardTexts().front(), QString::fromStdString(hv::ByteSize::string(12'400'000'000)));
    EXPECT_EQ(about.cardTexts().front(), "11.5 GB");
    model->setUsesBinarySizes(false);
}

TEST_F(SettingsAndAbout, GeneralTabWritesThroughItsOwners) {
    launch();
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
    EXPECT_EQ(general->appearanceButton(3), nullptr);
    log.clear();
    general->appearanceButton(1)->click();
    EXPECT_EQ(model->appearance(), AppAppearance::Light);
    EXPECT_EQ(log, hvtest::CallLog{"appearance"});

    // Automatic downloads are greyed out while checks are off, keeping their tick.
    EXPECT_FALSE(general->installsBox()->isEnabled());
    EXPECT_TRUE(general->installsBox()->isChecked());
    general->checksBox()->click();
    EXPECT_TRUE(updater->checks);
    EXPECT_TRUE(general->installsBox()->isEnabled());
    EXPECT_TRUE(general->installsBox()->isChecked());

    general->binaryBox()->click();
    EXPECT_TRUE(model->usesBinarySizes());
    general->rememberBox()->click();
    EXPECT_FALSE(model->remembersScans());
    EXPECT_EQ(harness.preferences->boolValue("remembersScans"), false);
    // A change made elsewhere shows here.
    model->setShowsCongratulations(false);
    EXPECT_FALSE(general->celebrateBox()->isChecked());
    general->shareBox()->click();
    EXPECT_FALSE(share.enabled);
}

TEST_F(SettingsAndAbout, AccessTabFollowsTheProbeAtActivation) {
    launch();
    harness.access->granted = false;
    hv::AccessSettings tab(*harness.access);
    EXPECT_FALSE(tab.isGranted());
    harness.access->granted = true;
    tab.refresh();
    EXPECT_TRUE(tab.isGranted());
}
