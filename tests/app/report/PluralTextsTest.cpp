#include "ReportFixture.h"
#include "model/RelativeTime.h"
#include "report/CollectorLook.h"
#include "tree/DirectoryListing.h"

#include <functional>
#include <gtest/gtest.h>

namespace {

using Phase = hv::ReportModel::DeletionPhase;

// A bin with `n` items whose folder a live refresh then finds empty.
QString removedOutsideNotice(int n) {
    hvtest::ReportFixture fixture;
    auto model = fixture.folderReport();
    const char* names[] = {"docs/a.txt", "docs/b.txt"};
    for (int i = 0; i < n; ++i)
        model->collect(hvtest::at(*model, names[i]));
    const hv::NodeRef docs = hvtest::at(*model, "docs");
    const hv::RefreshResult r = model->tree().applyListing(hv::DirectoryListing{{}, true}, docs);
    model->applyRefresh(r.remap, r.dropped);
    model->treeDidChange(0);
    return model->notice().value_or(QString());
}

// A bin with `n` items whose names a refresh finds leading to other objects.
QString replacedNotice(int n) {
    hvtest::ReportFixture fixture;
    auto model = fixture.folderReport();
    const char* names[] = {"docs/a.txt", "docs/b.txt"};
    std::vector<hv::NodeRef> items;
    for (int i = 0; i < n; ++i) {
        items.push_back(hvtest::at(*model, names[i]));
        model->collect(items.back());
    }
    model->takeOutReplaced(items);
    return model->notice().value_or(QString());
}

// A saved bin with `n` paths that are no longer in the scan.
QString noLongerExistNotice(int n) {
    hvtest::ReportFixture fixture;
    auto model = fixture.folderReport();
    std::vector<std::string> gone{"/data/proj/gone", "/data/proj/also-gone"};
    gone.resize(size_t(n));
    model->restoreCollected(gone);
    return model->notice().value_or(QString());
}

QString binTitle(int n) {
    hv::CollectorLook::Inputs in;
    in.count = size_t(n);
    in.collectedBytes = 1000;
    return hv::CollectorLook::plain(hv::CollectorLook::make(in).title);
}

QString failuresCaption(int n) {
    hv::CollectorLook::Inputs in;
    in.phase = Phase::finished({9000, n, 1, 0, hv::DeletionMode::permanent});
    return hv::CollectorLook::plain(hv::CollectorLook::make(in).caption);
}

// Every text with a count reads in the singular for one and in the plural for two, as the app's compiled
// English translation (loaded by the test program as by the app) gives them.
TEST(PluralTextsTest, OneReadsInTheSingularAndTwoInThePlural) {
    using namespace std::chrono_literals;
    struct Case {
        const char* name;
        std::function<QString(int)> text;
        const char* one;
        const char* two;
    };
    const Case cases[] = {
        {"bin items removed outside the app", removedOutsideNotice,
         "1 item in the Waste bin was moved or deleted outside Halvenmoor and left it. If moved, put it in "
         "again "
         "where it is now.",
         "2 items in the Waste bin were moved or deleted outside Halvenmoor and left it. If moved, put them "
         "in "
         "again where they are now."},
        {"bin items replaced on disk", replacedNotice,
         "1 item in the Waste bin changed on disk and was taken out of it.",
         "2 items in the Waste bin changed on disk and were taken out of it."},
        {"saved bin items that no longer exist", noLongerExistNotice,
         "1 item in the Waste bin no longer exists.", "2 items in the Waste bin no longer exist."},
        {"the bin's title", binTitle, "Waste bin · 1 item", "Waste bin · 2 items"},
        {"items an emptying could not remove", failuresCaption, "Freed 9 KB. 1 item couldn't be removed.",
         "Freed 9 KB. 2 items couldn't be removed."},
        {"minutes ago", [](int n) { return hv::RelativeTime::text(n * 60s); }, "1 minute ago",
         "2 minutes ago"},
        {"hours ago", [](int n) { return hv::RelativeTime::text(n * 3600s); }, "1 hour ago", "2 hours ago"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.text(1), QString::fromUtf8(c.one));
        EXPECT_EQ(c.text(2), QString::fromUtf8(c.two));
    }
}

} // namespace
