/*
 * Builds SharePanel directly with in-memory preferences and a recording effects double. It checks
 * the header text chosen from the content and the nudge flag, the twelve-tile grid and its order,
 * and the footnote that switches to a copy notice after certain tiles are clicked.
 */
#include "services/ui/SharePanel.h"

#include "platform/MemoryPreferences.h"
#include "services/ShareEffects.h"
#include "services/ShareTarget.h"
#include "services/ui/ShareTile.h"

#include <QTest>
#include <gtest/gtest.h>

using namespace hv;

namespace {

// Records copied text and counts URL openings so tests can inspect them, and reports the more-menu
// as shown for any arguments.
struct QuietEffects final : ShareEffects {
    void copyText(const QString& text) override { copied.push_back(text); }
    void openUrl(const QUrl&) override { ++opened; }
    bool showMoreMenu(const QString&, const QUrl&) override { return true; }
    std::vector<QString> copied;
    int opened = 0;
};

// The footnote every panel shows before a copying tile is clicked.
const QString before =
    QStringLiteral("Facebook and LinkedIn only take the link; the text is copied for you to paste.");

} // namespace

// With the nudge flag set, every content gets the same title. Without it, app content and cleanup
// content (freed or milestone) get different titles. The preview is always the content's text, a
// space, then the link.
TEST(SharePanel, HeaderFollowsTheNudgeFlagAndTheContent) {
    MemoryPreferences preferences;
    const struct {
        ShareContent content;
        bool nudge;
        const char* title;
    } cases[] = {
        {ShareContent::app(), true, "Enjoying Halvenmoor?"},
        {ShareContent::freed(5), true, "Enjoying Halvenmoor?"},
        {ShareContent::app(), false, "Share Halvenmoor"},
        {ShareContent::freed(5), false, "Share your cleanup"},
        {ShareContent::milestone(5), false, "Share your cleanup"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        SharePanel panel(c.content, c.nudge, preferences, std::make_shared<QuietEffects>());
        EXPECT_EQ(panel.titleText(), QString::fromUtf8(c.title));
        EXPECT_EQ(panel.previewText(), c.content.text() + QStringLiteral(" https://halvenmoor.org"));
        EXPECT_EQ(panel.footnoteText(), before);
    }
}

TEST(SharePanel, TwelveTilesInThreeRowsOfFourXFirst) {
    MemoryPreferences preferences;
    SharePanel panel(ShareContent::app(), false, preferences, std::make_shared<QuietEffects>());
    panel.adjustSize();
    ASSERT_EQ(panel.tiles().size(), 12U);
    EXPECT_EQ(panel.tiles().front()->target().id, QStringLiteral("x"));
    EXPECT_EQ(panel.tiles().back()->target().id, QStringLiteral("more"));
    for (size_t i = 0; i < 12; ++i) {
        SCOPED_TRACE(i);
        // (i / 4) * 4 is the index of the first tile in i's row: for i = 6 that is 4, so tiles 4
        // to 7 share its y.
        const QPoint first = panel.tiles()[(i / 4) * 4]->pos();
        EXPECT_EQ(panel.tiles()[i]->y(), first.y());
        if (i % 4) {
            // Neighbours in a row step by 64 + 8 pixels along x.
            EXPECT_EQ(panel.tiles()[i]->x() - panel.tiles()[i - 1]->x(), 64 + 8);
        }
    }
    // The one target Linux has no service for is there, greyed, and says why.
    const ShareTile* messages = panel.tiles()[8];
    EXPECT_FALSE(messages->isEnabled());
    EXPECT_FALSE(messages->toolTip().isEmpty());
}

// Each id gets a fresh panel and preferences, so one click's copied state cannot carry into the
// next case.
TEST(SharePanel, FootnoteFlipsOnlyForCopyingTilesAndStays) {
    for (const char* id : {"copy", "facebook", "linkedin", "x", "reddit", "mail", "more"}) {
        SCOPED_TRACE(id);
        MemoryPreferences preferences;
        auto effects = std::make_shared<QuietEffects>();
        SharePanel panel(ShareContent::freed(10), false, preferences, effects);
        ShareTile* tile = nullptr;
        for (ShareTile* t : panel.tiles())
            if (t->target().id == QLatin1String(id)) tile = t;
        ASSERT_NE(tile, nullptr);
        tile->click();
        const bool copies =
            QByteArray(id) == "copy" || QByteArray(id) == "facebook" || QByteArray(id) == "linkedin";
        EXPECT_EQ(panel.isCopied(), copies);
        EXPECT_EQ(panel.footnoteText().contains(QStringLiteral("Copied: paste it into your post.")), copies);
        // Any tile, copying or not, sets the "shareNudge.shared" preference.
        EXPECT_EQ(preferences.boolValue(QStringLiteral("shareNudge.shared")), true);
        // Another tile afterwards never turns the notice back.
        panel.tiles()[0]->click();
        EXPECT_EQ(panel.isCopied(), copies);
    }
}
