/*
 * Checks the share texts and links: ShareContent wording under both byte-unit bases, ShareSites
 * query encoding and site links, each ShareTarget's web link, and the fixed target list. It also
 * checks what performShare does through a recording ShareEffects and in-memory preferences.
 * UnitBase restores the global default base when it leaves scope, so one test's base never leaks
 * into the next. RecordingEffects keeps every clipboard write, opened URL and menu request for the
 * assertions.
 */
#include "services/ShareContent.h"

#include "base/ByteSize.h"
#include "platform/MemoryPreferences.h"
#include "services/ShareEffects.h"
#include "services/SharePerformer.h"
#include "services/ShareSites.h"
#include "services/ShareTarget.h"

#include <gtest/gtest.h>

using namespace hv;

namespace {

// Sets the unit base for one test and puts the default back.
struct UnitBase {
    // Saves the current default before overwriting it, so the destructor puts back whatever was in
    // force rather than a fixed value.
    explicit UnitBase(double base) : previous(ByteSize::defaultBase()) { ByteSize::setDefaultBase(base); }
    ~UnitBase() { ByteSize::setDefaultBase(previous); }
    double previous;
};

struct RecordingEffects final : ShareEffects {
    void copyText(const QString& text) override { clipboard.push_back(text); }
    // Stored fully encoded so that tests compare the exact percent-encoded bytes.
    void openUrl(const QUrl& url) override { opened.push_back(url.toString(QUrl::FullyEncoded)); }
    // Records the request and returns hasAnchor as the menu's result, so a test can make the menu
    // report failure.
    bool showMoreMenu(const QString& text, const QUrl& link) override {
        menus.push_back(text + QStringLiteral(" | ") + link.toString());
        return hasAnchor;
    }
    std::vector<QString> clipboard;
    std::vector<QString> opened;
    std::vector<QString> menus;
    bool hasAnchor = true;
};

const QString site = QStringLiteral("https://halvenmoor.org");

} // namespace

TEST(ShareContent, TextsFollowTheUnitBase) {
    {
        // With base 1000, 10,700,000,000 bytes is exactly 10.7 GB.
        const UnitBase base(1000);
        EXPECT_EQ(ShareContent::freed(10'700'000'000).text(),
                  QStringLiteral("I just freed up 10.7 GB on my computer with Halvenmoor 🌱"));
        EXPECT_EQ(ShareContent::milestone(52'000'000'000).text(),
                  QStringLiteral("I've freed up 52 GB on my computer so far with Halvenmoor 🌱"));
    }
    {
        // With base 1024 the same bytes are 10.7e9 / 1,073,741,824 ≈ 9.97, which the text shows as
        // 10 GB.
        const UnitBase base(1024);
        EXPECT_EQ(ShareContent::freed(10'700'000'000).text(),
                  QStringLiteral("I just freed up 10 GB on my computer with Halvenmoor 🌱"));
    }
    EXPECT_EQ(
        ShareContent::app().text(),
        QStringLiteral("Halvenmoor shows what's filling up your computer as one beautiful interactive map, "
                       "and helps you clear it out. Free for Linux."));
}

TEST(ShareSites, QueryValuesAreEncodedOnceWithOnlyTheUnreservedSetLeft) {
    // Only A–Z, a–z, 0–9 and -._~ pass through unchanged; a space becomes %20 rather than +, and %
    // itself is encoded, so the value is encoded exactly once.
    EXPECT_EQ(ShareSites::encodeQueryValue(QStringLiteral("aZ09-._~ :/?&=+%#")),
              QStringLiteral("aZ09-._~%20%3A%2F%3F%26%3D%2B%25%23"));
    // Non-ASCII characters are written as their UTF-8 bytes, each percent-encoded.
    EXPECT_EQ(ShareSites::encodeQueryValue(QStringLiteral("🌱é")), QStringLiteral("%F0%9F%8C%B1%C3%A9"));
    // A lone surrogate is not valid text, and the expected result is empty rather than partly
    // encoded.
    EXPECT_EQ(ShareSites::encodeQueryValue(QString(QChar(0xD800))), QString());
    EXPECT_EQ(ShareSites::linkText(), site);
    EXPECT_EQ(ShareSites::downloadPage().toString(), site + QStringLiteral("/download/"));
}

TEST(ShareSites, WebLinksOfEveryService) {
    const UnitBase base(1000);
    const ShareContent content = ShareContent::freed(10'700'000'000);
    const QString text = QStringLiteral(
        "I%20just%20freed%20up%2010.7%20GB%20on%20my%20computer%20with%20Halvenmoor%20%F0%9F%8C%B1");
    const QString link = QStringLiteral("https%3A%2F%2Fhalvenmoor.org");
    // Threads, Bluesky and WhatsApp take text and link in one parameter joined by an encoded
    // space; X, Reddit and Telegram take them separately; Facebook and LinkedIn take only the
    // link.
    const QString both = text + QStringLiteral("%20") + link;
    const std::pair<const char*, QString> cases[] = {
        {"x", "https://x.com/intent/post?text=" + text + "&url=" + link},
        {"threads", "https://www.threads.net/intent/post?text=" + both},
        {"bluesky", "https://bsky.app/intent/compose?text=" + both},
        {"facebook", "https://www.facebook.com/sharer/sharer.php?u=" + link},
        {"linkedin", "https://www.linkedin.com/sharing/share-offsite/?url=" + link},
        {"reddit", "https://www.reddit.com/submit?url=" + link + "&title=" + text},
        {"whatsapp", "https://wa.me/?text=" + both},
        {"telegram", "https://t.me/share/url?url=" + link + "&text=" + text},
    };
    for (const auto& [id, expected] : cases) {
        SCOPED_TRACE(id);
        // find returns nullptr for an unknown id, hence the ASSERT before dereferencing.
        const ShareTarget* target = ShareTarget::find(QString::fromLatin1(id));
        ASSERT_NE(target, nullptr);
        const auto url = target->webLink(content);
        // webLink returns an optional; every service listed here must produce a value.
        ASSERT_TRUE(url.has_value());
        EXPECT_EQ(url->toString(QUrl::FullyEncoded), expected);
    }
}

TEST(ShareTarget, TwelveTargetsInTheirOrder) {
    QStringList ids;
    for (const ShareTarget& t : ShareTarget::all())
        ids << t.id;
    // The order is compared as one string, so any insertion or reordering fails here.
    EXPECT_EQ(ids.join(','), QStringLiteral("x,threads,bluesky,facebook,linkedin,reddit,whatsapp,telegram,"
                                            "messages,mail,copy,more"));
    EXPECT_EQ(ShareTarget::all().front().glyph.value, QString::fromUcs4(U"\U0001D54F"));
    EXPECT_EQ(ShareTarget::all().back().name, QStringLiteral("More…"));
}

TEST(PerformShare, EveryTargetRecordsTheShareAndOnlyCopyingTargetsReportTheClipboard) {
    const ShareContent content = ShareContent::app();
    // What copying targets put on the clipboard: the content text, one space, then the site link.
    const QString joined = content.text() + QStringLiteral(" ") + site;
    for (const ShareTarget& target : ShareTarget::all()) {
        SCOPED_TRACE(target.id.toStdString());
        MemoryPreferences preferences;
        RecordingEffects effects;
        // Fresh preferences and effects for each target, so each share is checked on its own.
        const bool copied = performShare(content, target, preferences, effects);
        // Every target sets the shared flag, including the one carrying an unavailable reason and
        // the one that only shows a menu.
        EXPECT_EQ(preferences.boolValue(QStringLiteral("shareNudge.shared")), true);
        // Copy, and the two services whose web links carry only the URL, are the targets that copy
        // and make performShare return true.
        const bool copies = target.id == "copy" || target.id == "facebook" || target.id == "linkedin";
        EXPECT_EQ(copied, copies);
        EXPECT_EQ(effects.clipboard, copies ? std::vector<QString>{joined} : std::vector<QString>{});
        // Web-kind targets and mail open exactly one URL; every other target opens none.
        const bool opens = target.kind == ShareTarget::Kind::web || target.id == "mail";
        EXPECT_EQ(effects.opened.size(), opens ? 1U : 0U);
        EXPECT_EQ(effects.menus.size(), target.id == "more" ? 1U : 0U);
        // Messages is the only target carrying a reason it cannot be used.
        EXPECT_EQ(target.unavailableReason.isEmpty(), target.id != "messages");
    }
}

TEST(PerformShare, MailCarriesTheSubjectAndTheTextAndLinkInTheBody) {
    const UnitBase base(1000);
    MemoryPreferences preferences;
    RecordingEffects effects;
    // Mail opens a URL but leaves the clipboard alone, so performShare returns false.
    EXPECT_FALSE(performShare(ShareContent::freed(2'000'000'000), *ShareTarget::find(QStringLiteral("mail")),
                              preferences, effects));
    ASSERT_EQ(effects.opened.size(), 1U);
    // The subject is fixed; the body is the text, two encoded newlines, then the encoded site
    // link, with 2,000,000,000 bytes shown as 2 GB under base 1000.
    EXPECT_EQ(effects.opened[0],
              QStringLiteral(
                  "mailto:?subject=Halvenmoor&body=I%20just%20freed%20up%202%20GB%20on%20my%20computer%20"
                  "with%20Halvenmoor%20%F0%9F%8C%B1%0A%0Ahttps%3A%2F%2Fhalvenmoor.org"));
}

TEST(PerformShare, MoreWithoutAnAnchorDoesNothingMore) {
    MemoryPreferences preferences;
    RecordingEffects effects;
    effects.hasAnchor = false;
    // When showMoreMenu reports false, performShare returns false and falls back to neither
    // copying nor opening a link.
    EXPECT_FALSE(
        performShare(ShareContent::app(), *ShareTarget::find(QStringLiteral("more")), preferences, effects));
    EXPECT_TRUE(effects.clipboard.empty());
    EXPECT_TRUE(effects.opened.empty());
}
