/*
 * Pins the order used for updates. It compares every pair in an ascending list of versions, lists
 * spellings that must compare equal, and checks which feed item UpdateFeed::newestAbove offers
 * around an installed pre-release.
 */
#include "services/VersionPrecedence.h"
#include "services/UpdateFeed.h"

#include <gtest/gtest.h>

using namespace hv;

// The list encodes several rules. Numeric pre-release identifiers sort below alphanumeric ones and
// compare as numbers, even beyond 64 bits ("-2" before "-10"). A longer identifier list sorts
// above its own prefix ("alpha" before "alpha.1"). A release sorts after all of its pre-releases.
TEST(VersionPrecedence, OrdersReleasesAfterTheirPreReleases) {
    // Each version is older than every one after it.
    const char* ascending[] = {
        "0.9.9",
        "1.0.0-1",
        "1.0.0-2",
        "1.0.0-10",
        "1.0.0-alpha",
        "1.0.0-alpha.1",
        "1.0.0-alpha.beta",
        "1.0.0-beta",
        "1.0.0-beta.2",
        "1.0.0-beta.11",
        "1.0.0-rc",
        "1.0.0-rc.1",
        "1.0.0-rc.9",
        "1.0.0-rc.10",
        "1.0.0",
        "1.0.1-rc",
        "1.0.1",
        "1.0.9",
        "1.0.10",
        "1.1-beta",
        "1.1",
        "2.0.0-rc.99999999999999999999",
        "2.0.0-rc.100000000000000000000",
        "10.0",
    };
    // Every ordered pair is checked, each version with itself included, so i <=> j gives equal on
    // the diagonal and the list's order elsewhere.
    for (size_t i = 0; i < std::size(ascending); ++i)
        for (size_t j = 0; j < std::size(ascending); ++j) {
            SCOPED_TRACE(std::string(ascending[i]) + " vs " + ascending[j]);
            const QString a = QString::fromLatin1(ascending[i]);
            const QString b = QString::fromLatin1(ascending[j]);
            EXPECT_EQ(VersionPrecedence::compare(a, b), i <=> j);
        }

    // Equal pairs: missing components count as zero, text after "+" is ignored, numeric
    // identifiers drop leading zeros, and a leading "v" or "V" is skipped.
    const std::pair<const char*, const char*> equivalent[] = {
        {"1.0", "1.0.0"},
        {"1.0.0+build.7", "1.0.0"},
        {"1.0.0-rc.1+a", "1.0.0-rc.1+b"},
        {"1.0.0-rc.01", "1.0.0-rc.1"},
        {"v2.0", "2.0.0"},
        {"V2.0-rc.1", "2.0-rc.1"},
    };
    for (const auto& [a, b] : equivalent) {
        SCOPED_TRACE(std::string(a) + " vs " + b);
        EXPECT_EQ(VersionPrecedence::compare(QString::fromLatin1(a), QString::fromLatin1(b)),
                  std::strong_ordering::equal);
    }
}

TEST(VersionPrecedence, AFeedOffersTheReleaseOfAnInstalledPreRelease) {
    UpdateFeed feed;
    // The items are not in version order, and "0.9.0" comes last, so the offer must come from
    // comparing versions, not from position.
    for (const char* version : {"1.0.0-beta", "1.0.0-rc", "1.0.0", "0.9.0"}) {
        UpdateItem item;
        item.version = QString::fromLatin1(version);
        feed.items.append(item);
    }
    struct Case {
        const char* installed;
        const char* offered; ///< nullptr: nothing
    };
    // "1.0.0+local" compares equal to "1.0.0", so nothing in the feed is above it.
    const Case cases[] = {
        {"1.0.0-rc", "1.0.0"},
        {"1.0.0-alpha", "1.0.0"},
        {"1.0.0", nullptr},
        {"1.0.0+local", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.installed);
        const std::optional<UpdateItem> offer = feed.newestAbove(QString::fromLatin1(c.installed));
        ASSERT_EQ(offer.has_value(), c.offered != nullptr);
        if (offer) {
            EXPECT_EQ(offer->version, QString::fromLatin1(c.offered));
        }
    }
    feed.items.removeAt(2); // without the release, the newest pre-release above the installed one
    EXPECT_EQ(feed.newestAbove(QStringLiteral("1.0.0-beta"))->version, QStringLiteral("1.0.0-rc"));
    // Once the release is gone, only the beta and "0.9.0" remain, and both are below "rc".
    EXPECT_FALSE(feed.newestAbove(QStringLiteral("1.0.0-rc")).has_value());
}
