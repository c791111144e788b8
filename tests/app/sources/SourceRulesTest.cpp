/*
 * Pins the pure rules behind the sources page: layout counts and sizes, the texts shown for
 * volumes and folders, menu contents and their enabled state, tap and main actions, usage colours,
 * progress smoothing, ring and star geometry, and where keyboard focus lands after the list is
 * rebuilt. Tests that need Source objects derive from SourcesTest, which makes them on a fake
 * model with decimal byte sizes and records each wired command as its name plus the source id. The
 * others build VolumeInfo values or plain inputs themselves. Most tests run a table of cases in a
 * loop and stream the input on failure, so the failure names its row.
 */
#include "SourcesFixture.h"

#include "archive/SavedScanInfo.h"
#include "base/ByteSize.h"
#include "look/Theme.h"
#include "sources/KeptFocus.h"
#include "sources/ProgressSmoother.h"
#include "sources/RingGeometry.h"
#include "sources/SourceMenus.h"
#include "sources/SourceTexts.h"
#include "sources/SourcesMetrics.h"

#include <cmath>
#include <limits>
#include <numbers>

namespace {

using namespace std::chrono_literals;
using hv::Source;
using hv::SourcesMetrics;
namespace SourceMenus = hv::SourceMenus;
namespace SourceTexts = hv::SourceTexts;
namespace RingGeometry = hv::RingGeometry;
// Decimal gigabyte, matching the base of 1000 the fixture sets, so 500 * GB prints as "500 GB".
constexpr int64_t GB = 1'000'000'000;

TEST(SourcesMetrics, CountsWidthsAndHeights) {
    // The switch and the tile row end at the fourth source; the line above the bar starts at the seventh.
    EXPECT_TRUE(SourcesMetrics::showsLayoutSwitch(0));
    EXPECT_TRUE(SourcesMetrics::showsLayoutSwitch(3));
    EXPECT_FALSE(SourcesMetrics::showsLayoutSwitch(4));
    EXPECT_FALSE(SourcesMetrics::showsSeparator(6));
    EXPECT_TRUE(SourcesMetrics::showsSeparator(7));
    // Three window widths: 600 and 1300 expect 220 and 400, and 700 expects 228.96; the 1e-9
    // tolerance pins the exact value.
    const struct { double width, status; } widths[] = {{700, 228.96}, {600, 220}, {1300, 400}};
    for (const auto& w : widths)
        EXPECT_NEAR(SourcesMetrics::statusWidth(w.width), w.status, 1e-9) << w.width;
    // Each list row adds 90 to a fixed 164: one row gives 90 + 164 = 254, and six give 704.
    EXPECT_EQ(SourcesMetrics::listPageHeight(1), 254);
    EXPECT_EQ(SourcesMetrics::listPageHeight(6), 6 * 90 + 164);
    EXPECT_EQ(SourcesMetrics::gridPageHeight(), 420);
    // With 3 as first argument and tiles of 316, the expected width is four tiles plus 48, that is
    // 1312.
    EXPECT_EQ(SourcesMetrics::gridWidth(3, 316), 4 * 316 + 48);
}

TEST(SourceTexts, CountText) {
    const struct {
        int64_t volumes, folders;
        const char* text;
    } cases[] = {{0, 0, "0 mounted"},
                 {3, 0, "3 mounted"},
                 {0, 2, "0 mounted · 2 folders"},
                 {3, 2, "3 mounted · 2 folders"}};
    // The folder part is dropped when its count is zero, while the mounted count shows even at
    // zero.
    for (const auto& c : cases)
        EXPECT_EQ(SourceTexts::countText(c.volumes, c.folders), QString::fromUtf8(c.text));
}

TEST(SourceTexts, HomeIsShortenedOnlyAtAComponentBoundary) {
    const struct {
        const char* path;
        const char* home;
        const char* shown;
    } cases[] = {
        {"/home/ann/Photos", "/home/ann", "~/Photos"},
        {"/home/ann", "/home/ann", "~"},
        {"/home/anna/Photos", "/home/ann", "/home/anna/Photos"},
        {"/home/ann/x", "/home/ann/", "~/x"},
        {"/srv/data", "/home/ann", "/srv/data"},
        {"/home/ann", "", "/home/ann"},
        {"/home/ann", "/", "/home/ann"},
    };
    // Home becomes ~ only when the path equals it or continues with a slash after it. A trailing
    // slash on home is ignored, and an empty home or "/" leaves the path untouched.
    for (const auto& c : cases)
        EXPECT_EQ(SourceTexts::homeShortened(c.path, c.home), QString::fromUtf8(c.shown)) << c.path;
}

class Subtitles : public SourcesTest {};

TEST_F(Subtitles, RulesInOrder) {
    const auto now = harness.clock->wallNow();
    const std::string home = "/home/ann";

    auto v = volume("/media/disk", 500 * GB, 100 * GB);
    // A volume with no error, activity or scan shows its total capacity and kind; the 100 GB free
    // does not enter the subtitle.
    EXPECT_EQ(SourceTexts::subtitle(*v, true, now, home).text, "500 GB · local disk");
    // The administrator's error wins over its activity; the activity gives way to the size while scanning.
    v->setAdminActivity(QStringLiteral("Reading restricted folders…"));
    EXPECT_EQ(SourceTexts::subtitle(*v, true, now, home).text, "Reading restricted folders…");
    v->setAdminError(QStringLiteral("Not authorised"));
    const SourceTexts::Subtitle error = SourceTexts::subtitle(*v, true, now, home);
    EXPECT_EQ(error.text, "Not authorised");
    EXPECT_TRUE(error.isError);
    // Clearing the error with nullopt brings back the rule below it; the activity stays set for
    // the scanning check that follows.
    v->setAdminError(std::nullopt);
    v->setState(Source::State::scanning());
    EXPECT_EQ(SourceTexts::subtitle(*v, true, now, home).text, "500 GB · local disk");

    // A folder without results: its parent, home shortened, never an age.
    auto f = folder("/home/ann/Photos");
    // Even with a scan date an hour old, a folder with no saved scan shows only its parent,
    // "/home/ann" shortened to "~".
    f->setScanDate(now - 1h);
    EXPECT_EQ(SourceTexts::subtitle(*f, true, now, home), (SourceTexts::Subtitle{"~", false, {}}));
    auto other = folder("/home/anna/Photos");
    // Its parent /home/anna shares only a text prefix with home, not a path component, so it stays
    // in full.
    EXPECT_EQ(SourceTexts::subtitle(*other, true, now, home).text, "/home/anna");

    // A saved scan: its size and "folder", the age only when asked for and older than 60 s.
    hv::SavedScanInfo info;
    info.totalBytes = 12'300'000'000;
    // Exactly 60 s old gives no age, because only an age past 60 s is shown.
    info.date = now - 60s;
    // The scan date is cleared so the age comes from the saved info's date alone.
    f->setScanDate(std::nullopt);
    f->setSavedInfo(info);
    EXPECT_EQ(SourceTexts::subtitle(*f, true, now, home),
              (SourceTexts::Subtitle{"12.3 GB · folder", false, {}}));
    info.date = now - 61s;
    f->setSavedInfo(info);
    // At 61 s the age appears, counted as 1 minute.
    EXPECT_EQ(SourceTexts::subtitle(*f, true, now, home).age, " · scanned 1 minute ago");
    EXPECT_EQ(SourceTexts::subtitle(*f, false, now, home).age, "");
    // A scan date set again decides the age over the saved info's date: 5 hours, not 61 seconds.
    f->setScanDate(now - 5h);
    EXPECT_EQ(SourceTexts::subtitle(*f, true, now, home).age, " · scanned 5 hours ago");
}

TEST_F(Subtitles, AgeTextChangesWhenItsCountOrUnitDoes) {
    const auto date = harness.clock->wallNow();
    auto f = folder("/data/f");
    hv::SavedScanInfo info;
    info.date = date;
    f->setSavedInfo(info);
    // Builds the age text as seen at date + age, with "/" as home so the folder path plays no
    // part.
    const auto ageText = [&](std::chrono::system_clock::duration age) {
        return SourceTexts::subtitle(*f, true, date + age, "/").age;
    };
    constexpr auto day = 24h;
    const struct {
        std::chrono::system_clock::duration age;
        std::chrono::milliseconds until;
    } cases[] = {
        {0s, 60'001ms},         // the age appears once it is past 60 s
        {60s, 1ms},             //
        {-10s, 70'001ms},       // a clock that went back
        {61s, 59s},             // 1 → 2 minutes
        {3599s, 1s},            // 59 minutes → 1 hour
        {28 * day, 2 * day},    // 4 weeks → 1 month, before 5 weeks
        {360 * day, 5 * day},   // 12 months → 1 year, before 13 months
        {731 * day, 364 * day}, // 2 → 3 years
    };
    // untilAgeTextChanges gives how long the current text lasts: from 0 s the age first appears at
    // 60.001 s, from -10 s also at 60.001 s, from 61 s "2 minutes" at 120 s, from 28 days "1
    // month" at 30, from 360 days "1 year" at 365, and from 731 days the third year at 1095.
    for (const auto& c : cases) {
        const auto until = SourceTexts::untilAgeTextChanges(c.age);
        EXPECT_EQ(until, c.until) << c.age.count();
        // The text holds until then and changes then.
        EXPECT_EQ(ageText(c.age + until - 1ms), ageText(c.age)) << c.age.count();
        EXPECT_NE(ageText(c.age + until), ageText(c.age)) << c.age.count();
    }
}

TEST_F(Subtitles, NegativeCapacityIsZeroAndNamesStayText) {
    // A capacity of -5 bytes reads as 0; only the first seven characters are compared, so the kind
    // after the size does not matter.
    auto v = volume("/media/odd", -5, -5);
    EXPECT_EQ(SourceTexts::subtitle(*v, false, harness.clock->wallNow(), "/").text.left(7), "0 bytes");
    EXPECT_EQ(SourceTexts::tileStatus(*v).text, "0 bytes free");
}

class Menus : public SourcesTest {
protected:
    // The entries as they read (the isolates around a name are checked on their own).
    static QString withoutIsolates(QString title) {
        // U+2068 and U+2069 are the Unicode first-strong isolate and pop directional isolate marks
        // wrapped around a source name.
        return title.remove(QChar(0x2068)).remove(QChar(0x2069));
    }
    static std::vector<std::string> shape(const std::vector<MenuEntry>& entries) {
        std::vector<std::string> out;
        // Each entry becomes one string, "-" for a separator and otherwise its title with "(off) "
        // in front when disabled, so a whole menu compares as one vector.
        for (const MenuEntry& e : entries)
            out.push_back(e.kind == MenuEntry::Kind::Separator
                              ? "-"
                              : (e.enabled ? "" : "(off) ") + withoutIsolates(e.title).toStdString());
        return out;
    }
};

TEST_F(Menus, SplitButtonMenus) {
    const hv::SourceCommands c = recording();
    auto v = volume("/media/disk", 100, 50);
    // A volume without results offers the administrator deep scan, then reveal and info, with no
    // close entry as a folder has.
    EXPECT_EQ(shape(SourceMenus::menuItems(*v, c)),
              (std::vector<std::string>{"Deep Scan (Admin)", "-", "Show in File Manager", "Open Item Info"}));
    // A name holding an ampersand, a tag and %1 must appear verbatim in the titles that quote it.
    auto f = folder("/data/Tom & <b>Jerry %1");
    EXPECT_EQ(shape(SourceMenus::menuItems(*f, c)),
              (std::vector<std::string>{"Deep Scan (Admin)", "-", "Close “Tom & <b>Jerry %1”", "-",
                                        "Show in File Manager", "Open Item Info"}));
    // With a saved scan (not loaded): the results menu; no restricted folders leaves the quick deep scan off.
    f->setSavedInfo(hv::SavedScanInfo{});
    EXPECT_EQ(shape(SourceMenus::menuItems(*f, c)),
              (std::vector<std::string>{"Rescan", "(off) Deep Scan (Admin)", "Full Deep Scan (Admin)", "-",
                                        "Clear Scan Results for “Tom & <b>Jerry %1”", "-",
                                        "Show in File Manager", "Open Item Info"}));
    // Three restricted folders turn on the quick deep scan at index 1; the full deep scan was on
    // already.
    f->setRestrictedCount(3);
    EXPECT_TRUE(SourceMenus::menuItems(*f, c)[1].enabled);
    // While an administrator scan runs, nothing that starts one or drops the results is offered.
    f->setAdminActivity(QStringLiteral("Scanning…"));
    EXPECT_EQ(
        shape(SourceMenus::menuItems(*f, c)),
        (std::vector<std::string>{"(off) Rescan", "(off) Deep Scan (Admin)", "(off) Full Deep Scan (Admin)",
                                  "-", "(off) Clear Scan Results for “Tom & <b>Jerry %1”", "-",
                                  "Show in File Manager", "Open Item Info"}));
    // A volume follows the same rule: its first entry, the deep scan, is off while an
    // administrator activity runs.
    v->setAdminActivity(QStringLiteral("Scanning…"));
    EXPECT_FALSE(SourceMenus::menuItems(*v, c)[0].enabled);

    // Actions carry the id.
    v->setAdminActivity(std::nullopt);
    // Only entries that carry an action are run, so the separator adds nothing and exactly three
    // calls are recorded.
    for (const MenuEntry& e : SourceMenus::menuItems(*v, c))
        if (e.action) e.action();
    EXPECT_EQ(calls, (std::vector<std::string>{"scanAsAdmin /media/disk", "reveal /media/disk",
                                               "showInfo /media/disk"}));
}

TEST_F(Menus, ContextMenus) {
    const hv::SourceCommands c = recording();
    auto v = volume("/media/disk");
    auto f = folder("/data/Photos");
    // The context menu names the source by its label, "Disk" from the fixture, not by its path.
    EXPECT_EQ(
        shape(SourceMenus::contextMenuItems(*v, c)),
        (std::vector<std::string>{"Scan “Disk”", "-", "Show “Disk” in File Manager", "Open Item Info"}));
    // Saved but unloaded results add a Star entry while the first entry still offers a scan.
    f->setSavedInfo(hv::SavedScanInfo{});
    EXPECT_EQ(shape(SourceMenus::contextMenuItems(*f, c)),
              (std::vector<std::string>{"Scan “Photos”", "-", "Star “Photos”",
                                        "Show “Photos” in File Manager", "Open Item Info"}));
    f->setFavorite(true);
    // Favourite and scanning together: Cancel replaces Scan and the star entry turns into Unstar.
    f->setState(Source::State::scanning());
    EXPECT_EQ(shape(SourceMenus::contextMenuItems(*f, c)),
              (std::vector<std::string>{"Cancel Scanning", "-", "Unstar “Photos”",
                                        "Show “Photos” in File Manager", "Open Item Info"}));
    // Loaded results make the first entry View, which stays enabled during an administrator scan
    // while Rescan and Clear are off.
    v->setState(Source::State::scanned(nullptr));
    v->setAdminActivity(QStringLiteral("Scanning…"));
    EXPECT_EQ(shape(SourceMenus::contextMenuItems(*v, c)),
              (std::vector<std::string>{"View “Disk”", "(off) Rescan “Disk”", "(off) Clear Scan Results", "-",
                                        "Show “Disk” in File Manager", "Open Item Info"}));
}

// A name that begins in a right-to-left script is isolated in every entry that names it: the entry keeps its
// direction ("View “…”", not turned around by the name).
TEST_F(Menus, ARightToLeftNameIsIsolatedInEveryEntry) {
    const hv::SourceCommands c = recording();
    const QString name = QString::fromUtf8("ארכיון 🎬 2024");
    auto f = folder("/data/" + name.toStdString());
    std::vector<MenuEntry> entries = SourceMenus::menuItems(*f, c);
    f->setSavedInfo(hv::SavedScanInfo{});
    // Entries come from four menus: the split-button menu before and after saved results, and the
    // context menu with saved results and then with loaded, starred ones.
    for (const auto& more : {SourceMenus::menuItems(*f, c), SourceMenus::contextMenuItems(*f, c)})
        entries.insert(entries.end(), more.begin(), more.end());
    f->setState(Source::State::scanned(nullptr));
    f->setFavorite(true);
    for (const MenuEntry& e : SourceMenus::contextMenuItems(*f, c))
        entries.push_back(e);
    // Only entries that carry a name are checked; exactly nine must do so, so a menu that stops
    // naming the source fails the count.
    int named = 0;
    for (const MenuEntry& e : entries) {
        if (e.name.isEmpty()) continue;
        ++named;
        EXPECT_EQ(e.name, name);
        EXPECT_TRUE(e.title.contains(QChar(0x2068) + name + QChar(0x2069))) << e.title.toStdString();
        // The title as a whole must not read right to left, so the isolated name does not turn the
        // entry's direction.
        EXPECT_FALSE(e.title.isRightToLeft()) << e.title.toStdString();
    }
    EXPECT_EQ(named, 9);
}

TEST_F(Menus, MainActionAndTaps) {
    auto v = volume("/media/disk");
    EXPECT_EQ(SourceMenus::mainAction(*v), SourceMenus::MainAction::scan);
    EXPECT_EQ(SourceMenus::tileTap(*v), SourceMenus::TapAction::scan);
    v->setSavedInfo(hv::SavedScanInfo{});
    EXPECT_EQ(SourceMenus::mainAction(*v), SourceMenus::MainAction::view);
    // With saved results the main action becomes View and a tap opens the report instead of
    // scanning.
    EXPECT_EQ(SourceMenus::tileTap(*v), SourceMenus::TapAction::openReport);
    v->setState(Source::State::scanning());
    EXPECT_EQ(SourceMenus::mainAction(*v), SourceMenus::MainAction::cancel);
    // During a scan a tile tap does nothing, yet a row double-click still opens the saved report.
    EXPECT_EQ(SourceMenus::tileTap(*v), SourceMenus::TapAction::none);
    EXPECT_EQ(SourceMenus::rowDoubleClick(*v), SourceMenus::TapAction::openReport);
    v->setState(Source::State::failed(QStringLiteral("x")));
    // A failed scan with no saved results goes back to scanning on tap.
    v->setSavedInfo(std::nullopt);
    EXPECT_EQ(SourceMenus::tileTap(*v), SourceMenus::TapAction::scan);
}

class Status : public SourcesTest {};

TEST_F(Status, ColoursByFreeShareAndTexts) {
    const struct {
        int64_t total, free;
        DynamicColor tile;
        UsageSeverity severity;
    } cases[] = {
        {100 * GB, 3 * GB, Theme::danger, UsageSeverity::Critical},
        {100 * GB, 10 * GB, Theme::warning, UsageSeverity::Low},
        {100 * GB, 20 * GB, Theme::primaryText, UsageSeverity::Normal},
        {0, 0, Theme::primaryText, UsageSeverity::Normal},
    };
    // Free share decides both: 3 % free is critical in danger red, 10 % low in warning, 20 %
    // normal, and a zero total is normal.
    for (const auto& c : cases) {
        auto v = volume("/v", c.total, c.free);
        EXPECT_EQ(SourceTexts::tileStatus(*v).color, c.tile) << c.free;
        EXPECT_EQ(SourceTexts::severity(*v->kind().volumeInfo()), c.severity) << c.free;
    }
    auto f = folder("/data/x");
    // A folder that has never been scanned has no tile status text.
    EXPECT_EQ(SourceTexts::tileStatus(*f).text, "");
    f->setState(Source::State::scanning());
    f->setAdminActivity(QStringLiteral("a"));
    EXPECT_EQ(SourceTexts::tileStatus(*f).text, "Scanning as administrator…");
    // While a saved scan is loading, the scanning text reads "Opening saved scan…" despite the
    // administrator activity.
    f->setLoadingSaved(true);
    EXPECT_EQ(SourceTexts::scanningStatusText(*f), "Opening saved scan…");
    // A failure message is shown as plain text, tags included, in the warning-text colour.
    f->setState(Source::State::failed(QStringLiteral("<b>gone</b>")));
    EXPECT_EQ(SourceTexts::tileStatus(*f).text, "<b>gone</b>");
    EXPECT_EQ(SourceTexts::tileStatus(*f).color, Theme::warningText);
}

TEST(SourceTexts, RowUsageLabels) {
    // Set here because this test does not use the fixture that otherwise sets the decimal base.
    hv::ByteSize::setDefaultBase(1000);
    const struct {
        int64_t free;
        const char* used;
        const char* freeText;
        bool bold;
        DynamicColor color;
    } cases[] = {
        {40 * GB, "960 GB used", "40 GB free", true, Theme::danger},
        {100 * GB, "900 GB used", "100 GB free", true, Theme::warning},
        {200 * GB, "800 GB used", "200 GB free", false, Theme::primaryText},
    };
    // On a 1000 GB volume, 40 GB free (4 %) is danger and 100 GB (10 %) warning, both bold; 200 GB
    // (20 %) is plain.
    for (const auto& c : cases) {
        hv::VolumeInfo v = hvtest::FakeVolumeList::volume("/v", "v", 1000 * GB, c.free);
        const SourceTexts::UsageLabels labels = SourceTexts::usageLabels(v);
        EXPECT_EQ(labels.used, c.used);
        EXPECT_EQ(labels.free, c.freeText);
        EXPECT_EQ(labels.freeIsBold, c.bold);
        EXPECT_EQ(labels.freeColor, c.color);
    }
    // The larger of the two available figures counts as free.
    hv::VolumeInfo v = hvtest::FakeVolumeList::volume("/v", "v", 1000 * GB, 40 * GB);
    v.importantAvailableCapacity = 200 * GB;
    EXPECT_EQ(SourceTexts::usageLabels(v).free, "200 GB free");
    // The used fraction takes the same larger figure: (1000 − 200) / 1000 = 0.8.
    EXPECT_NEAR(SourceTexts::usedFraction(v), 0.8, 1e-12);
}

TEST(ProgressSmoother, Steps) {
    hv::ProgressSmoother s;
    EXPECT_EQ(s.smoothedProgress(10, 0.4), 0.4); // the first frame shows the target
    EXPECT_NEAR(s.smoothedProgress(10.5, 0.8), 0.4 + 0.7134952031398099 * 0.4,
                1e-12); // capped at a 0.1-s step
    const double held = *s.current();
    EXPECT_EQ(s.smoothedProgress(9, 0.1), held); // a clock running backwards holds the value
    // The held value does not stop the backwards time from being recorded as the last time.
    EXPECT_EQ(*s.last(), 9);
    const double down = s.smoothedProgress(9.016, 0.1); // a falling target eases down
    EXPECT_LT(down, held);
    EXPECT_GT(down, 0.1);
    // A fresh smoother, so the snap case starts exactly on 0.5.
    hv::ProgressSmoother near;
    near.smoothedProgress(0, 0.5);
    EXPECT_EQ(near.smoothedProgress(0.001, 0.5004), 0.5004); // within 0.0005 it lands on the target
    // Not a number never enters.
    EXPECT_EQ(near.smoothedProgress(0.1, std::numeric_limits<double>::quiet_NaN()), 0.5004);
    EXPECT_EQ(near.smoothedProgress(0.1, std::numeric_limits<double>::infinity()), 0.5004);
    // The held value stays current after both rejected targets.
    EXPECT_EQ(*near.current(), 0.5004);
}

TEST(RingGeometry, UsageArcs) {
    const struct {
        int64_t total, free;
        double drawn;
        DynamicColor color;
    } cases[] = {
        {0, 0, 0.005, Theme::accent},   {100, 3, 0.97, Theme::danger}, {100, 10, 0.90, Theme::warning},
        {100, 20, 0.80, Theme::accent}, {100, 0, 1.0, Theme::danger},  {100, 100, 0.005, Theme::accent},
    };
    // The drawn arc is the used share with a floor of 0.005, so an empty or zero-size volume still
    // shows a sliver; 3 % and 0 % free draw in danger, 10 % in warning.
    for (const auto& c : cases) {
        const RingGeometry::UsageArc arc =
            RingGeometry::usageArc(hvtest::FakeVolumeList::volume("/v", "v", c.total, c.free));
        EXPECT_NEAR(arc.drawn, c.drawn, 1e-12) << c.total << " " << c.free;
        EXPECT_EQ(arc.color, c.color) << c.total << " " << c.free;
    }
    // No fraction or NaN means a full ring, 0 is raised to 0.02, and 1.7 is clamped to 1.
    EXPECT_EQ(RingGeometry::scanningTarget(std::nullopt), 1.0);
    EXPECT_EQ(RingGeometry::scanningTarget(0.0), 0.02);
    EXPECT_EQ(RingGeometry::scanningTarget(1.7), 1.0);
    EXPECT_EQ(RingGeometry::scanningTarget(std::numeric_limits<double>::quiet_NaN()), 1.0);
}

TEST(RingGeometry, StripesStayAroundTheBandAndMove) {
    const QPointF c(70.5, 70.5);
    // Every stripe corner lies one point beyond the band's edges, so the clip trims them to the band.
    for (const QPolygonF& q : RingGeometry::stripes(c, 1.0, 3)) {
        ASSERT_EQ(q.size(), 4);
        EXPECT_NEAR(std::hypot(q[0].x() - c.x(), q[0].y() - c.y()), 60.5, 1e-9);
        EXPECT_NEAR(std::hypot(q[1].x() - c.x(), q[1].y() - c.y()), 71.5, 1e-9);
    }
    // Even with 9.99 as the last argument no more than 45 stripes come back.
    EXPECT_LE(RingGeometry::stripes(c, 1.0, 9.99).size(), 45u);
    // 0.3125 s later the stripes are 5 points further along.
    EXPECT_NEAR(RingGeometry::stripePhase(100.3125) - RingGeometry::stripePhase(100), 5, 1e-9);
    // The rate is 5 / 0.3125 = 16 points per second; a negative time still yields a non-negative
    // phase.
    EXPECT_GE(RingGeometry::stripePhase(-1), 0);
    // The band's outline: round caps below the full ring, the whole annulus at 1.
    const QPainterPath full = RingGeometry::bandOutline(c, 1.0);
    // Radius 66 lies mid-band, so the full outline holds the top point and leaves out the centre.
    EXPECT_TRUE(full.contains(QPointF(c.x(), c.y() - 66)));
    EXPECT_FALSE(full.contains(c));
    const QPainterPath small = RingGeometry::bandOutline(c, 0.02);
    // At 0.02 the arc is short, so a point 3 left of 12 o'clock is inside only through the round
    // cap, and the bottom of the ring is outside.
    EXPECT_TRUE(small.contains(QPointF(c.x() - 3, c.y() - 66))); // the round cap before 12 o'clock
    EXPECT_FALSE(small.contains(QPointF(c.x(), c.y() + 66)));
}

TEST(RingGeometry, StarRadius) {
    const struct {
        QRectF rect;
        double outer, below;
    } cases[] = {{QRectF(0, 0, 14, 14), 6.44, 0.56}, {QRectF(0, 0, 20, 10), 4.6, 0.4}};
    // For 14 × 14 the outer radius is 6.44 (0.46 × 14) and the centre sits 0.56 (0.04 × 14) below
    // the rect's; for 20 × 10 the side of 10 gives 4.6 and 0.4.
    for (const auto& c : cases) {
        const QPainterPath star = RingGeometry::starPath(c.rect);
        // Element 0 is the top point straight above the centre; element 1 is the first inner
        // point, at 0.48 of the outer radius.
        const QPointF top = star.elementAt(0);
        const QPointF centre(c.rect.center().x(), c.rect.center().y() + c.below);
        EXPECT_NEAR(top.x(), centre.x(), 1e-9);
        EXPECT_NEAR(centre.y() - top.y(), c.outer, 1e-9);
        const QPointF inner = star.elementAt(1);
        EXPECT_NEAR(std::hypot(inner.x() - centre.x(), inner.y() - centre.y()), 0.48 * c.outer, 1e-9);
    }
}

// A rebuilt list keeps the keyboard on its source, or on the source that takes the gone one's place.
TEST(KeptFocus, SameSourceElseItsNearestNeighbour) {
    using List = std::vector<std::string>;
    const struct {
        const char* what;
        List before;
        std::size_t focused;
        List after;
        std::optional<std::size_t> expected;
    } cases[] = {
        {"unchanged", {"a", "b", "c"}, 1, {"a", "b", "c"}, 1},
        {"a volume mounted above", {"a", "b", "c"}, 1, {"new", "a", "b", "c"}, 2},
        {"a volume gone above", {"a", "b", "c"}, 2, {"b", "c"}, 1},
        {"its own volume gone: the next one", {"a", "b", "c"}, 1, {"a", "c"}, 1},
        {"it and the next gone", {"a", "b", "c", "d"}, 1, {"a", "d"}, 1},
        {"the last gone: the one before", {"a", "b", "c"}, 2, {"a", "b"}, 1},
        {"the last two gone", {"a", "b", "c"}, 2, {"a"}, 0},
        {"a new one in its place is not it", {"a", "b"}, 1, {"a", "x"}, 0},
        {"reordered", {"a", "b", "c"}, 0, {"c", "b", "a"}, 2},
        {"all gone", {"a", "b"}, 0, {}, std::nullopt},
        {"none were left", {"a", "b"}, 0, {"x"}, std::nullopt},
        {"outside the list", {"a"}, 1, {"a"}, std::nullopt},
    };
    // successor gives the focused source's index in the new list, else the nearest survivor after
    // it, else the nearest before it, and nullopt when no old source survives or the focus was
    // outside the old list.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(hv::KeptFocus::successor(c.before, c.focused, c.after), c.expected);
    }
}

} // namespace
