/*
 * Checks how a Source made for a folder reports staleness, whether it has results, its id and
 * name, and which setters emit change signals. Each test builds a fresh Source through
 * Source::forFolder with one shared icon provider. The tests then drive the public setters and
 * compare against tables of cases or QSignalSpy counts.
 */
#include "model/Source.h"
#include "platform/ThemeIconProvider.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using hv::Source;

namespace {

// One provider is shared by every Source built in this file.
const hv::ThemeIconProvider icons;

TEST(Source, IsStaleOnlyAfterFourHoursOfResultsNothingKeepsCurrent) {
    using namespace std::chrono;
    // A fixed instant, so each age below maps to an exact scan date.
    const system_clock::time_point now{seconds(1'800'000'000)};
    struct Case {
        std::optional<seconds> age;
        bool fromSaved;
        bool live;
        bool stale;
    };
    // Exactly four hours (14400 s) is still current and one second more is stale. A live source is
    // stale only when its results come from a saved scan. Without a scan date nothing is stale.
    const Case cases[] = {
        {std::nullopt, true, false, false},    {seconds(14'400), false, false, false},
        {seconds(14'401), false, false, true}, {hours(5), false, true, false},
        {hours(5), true, true, true},          {hours(5), false, false, true},
        {hours(3), true, false, false},
    };
    for (const Case& c : cases) {
        const auto source = Source::forFolder("/srv/data", icons);
        // With no age, no scan date is ever set.
        if (c.age) source->setScanDate(now - *c.age);
        source->setFromSavedScan(c.fromSaved);
        EXPECT_EQ(source->isStale(now, c.live), c.stale)
            << (c.age ? c.age->count() : -1) << "s saved=" << c.fromSaved << " live=" << c.live;
    }
}

TEST(Source, HasResultsWithATreeOrASavedScan) {
    const auto source = Source::forFolder("/srv/data", icons);
    EXPECT_FALSE(source->hasResults());
    // A default SavedScanInfo is enough to count as results.
    source->setSavedInfo(hv::SavedScanInfo{});
    EXPECT_TRUE(source->hasResults()); // idle with a saved scan
    source->setSavedInfo(std::nullopt);
    // A scanned state counts even with a null tree.
    source->setState(Source::State::scanned(nullptr));
    EXPECT_TRUE(source->hasResults());
    // A failed state clears the results once the saved info is gone.
    source->setState(Source::State::failed("x"));
    EXPECT_FALSE(source->hasResults());
}

TEST(Source, FolderIdsAreStandardisedPathsAndNamesTheirLastComponent) {
    // A trailing slash is dropped, dot segments resolve and doubled slashes collapse. The root's
    // name is "/" itself.
    const std::pair<std::string, std::pair<std::string, QString>> cases[] = {
        {"/srv/data/", {"/srv/data", "data"}},
        {"/srv/./data/../data//x", {"/srv/data/x", "x"}},
        {"/", {"/", "/"}},
        {"//", {"/", "/"}},
        {"/srv/caf\xC3\xA9", {"/srv/caf\xC3\xA9", QString::fromUtf8("café")}},
        {"/srv/bad\xFF", {"/srv/bad\xFF", QString::fromUtf8("bad\xEF\xBF\xBD")}},
    };
    for (const auto& [path, expected] : cases) {
        const auto source = Source::forFolder(path, icons);
        EXPECT_EQ(source->id(), expected.first) << path;
        EXPECT_EQ(source->name(), expected.second) << path;
        EXPECT_TRUE(source->kind().isFolder());
    }
}

// The name already defaults to "data", so setting it again changes nothing.
TEST(Source, EqualAssignmentsStaySilentExceptKindStateAndAccounting) {
    const auto source = Source::forFolder("/srv/data", icons);
    QSignalSpy name(source.get(), &Source::nameChanged);
    QSignalSpy favourite(source.get(), &Source::isFavoriteChanged);
    QSignalSpy kind(source.get(), &Source::kindChanged);
    QSignalSpy state(source.get(), &Source::stateChanged);
    QSignalSpy accounting(source.get(), &Source::accountingChanged);
    QSignalSpy progress(source.get(), &Source::progressChanged);
    QSignalSpy icon(source.get(), &Source::iconChanged);
    source->setName("data");
    source->setFavorite(false);
    source->setProgress(std::nullopt);
    source->setIcon(source->icon());
    // Kind, state and accounting emit even when the new value equals the old one.
    source->setKind(Source::Kind::folder());
    source->setState(Source::State::idle());
    source->setAccounting(hv::ContainerAccounting{});
    EXPECT_EQ(name.count() + favourite.count() + progress.count() + icon.count(), 0);
    EXPECT_EQ(kind.count(), 1);
    EXPECT_EQ(state.count(), 1);
    EXPECT_EQ(accounting.count(), 1);
    source->setName("other");
    source->setProgress(0.5);
    EXPECT_EQ(name.count(), 1);
    EXPECT_EQ(progress.count(), 1);
}

} // namespace
