/*
 * Checks how PathBarContent turns a ReportModel's focus, page and hidden-space view into rows of
 * crumbs, and how its static helpers pick a row, open a crumb and choose the root's icon. Each
 * test gets a fresh fixture whose report shows "/data/Proj" over a chain five folders deep. The
 * model is navigated first and a new PathBarContent is built from it afterwards. `describe`
 * flattens a row into one string so a whole row, folded titles included, is compared at once.
 */
#include "report/PathBarContent.h"
#include "ReportFixture.h"

#include <gtest/gtest.h>

using hv::PathBarContent;
using hv::ReportModel;
using hvtest::at;
using Spec = hv::test::Spec;

namespace {

// A chain of five: the root "Proj" (the source's name), a/b/c/d.
Spec deepTree() {
    // The root's name is empty here; its crumb reads "Proj" because the report is made for
    // "/data/Proj". The chain root, a, b, c, d gives five crumbs, and "g" sits beside d inside c.
    return Spec::dir("",
                     {Spec::dir("a", {Spec::dir("b", {Spec::dir("c", {Spec::dir("d", {Spec::file("f", 10)}),
                                                                      Spec::file("g", 5)})})}),
                      Spec::file("top", 1)});
}

// The titles of a row as one line: "Proj › a › [b c] › d" with the folded ones in brackets after the root.
std::string describe(const PathBarContent::Row& row) {
    std::string out;
    for (size_t i = 0; i < row.crumbs.size(); ++i) {
        if (i > 0) out += " > ";
        // Folded titles are printed just before the second crumb, so they read as sitting between
        // the root and the first folder still shown. For crumbs Proj, c, d with a and b folded
        // this gives "Proj > [a b] > c > d*".
        if (i == 1 && !row.collapsed.empty()) {
            out += "[";
            for (size_t j = 0; j < row.collapsed.size(); ++j)
                out += (j ? " " : "") + row.collapsed[j].title.toStdString();
            out += "] > ";
        }
        out += row.crumbs[i].title.toStdString();
        // More than one crumb can be current: a page and the hidden-space view each add a current
        // crumb after the focus.
        if (row.crumbs[i].isCurrent) out += "*";
    }
    return out;
}

class PathBarContentTest : public ::testing::Test {
protected:
    hvtest::ReportFixture fixture;
    // Built for every test from that test's own fixture, so navigation and hidden-info state never
    // carry over between tests.
    std::shared_ptr<ReportModel> model = fixture.folderReport("/data/Proj", deepTree());
};

// Each row folds one more folder, starting with the one nearest the root. The root and the focus
// are never folded, so a chain of n crumbs gives n − 1 rows.
TEST_F(PathBarContentTest, RowsFoldTheOutermostFoldersFirstAndKeepRootAndFocus) {
    struct Case {
        const char* focus;
        std::vector<std::string> rows;
    };
    const Case cases[] = {
        {"", {"Proj*"}},
        {"a", {"Proj > a*"}},
        {"a/b/c/d",
         {"Proj > a > b > c > d*", "Proj > [a] > b > c > d*", "Proj > [a b] > c > d*",
          "Proj > [a b c] > d*"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.focus);
        // An empty focus means the root itself, since `at` needs a path below it. std::nullopt
        // opens no page inside the focus.
        model->navigate(*c.focus ? at(*model, c.focus) : model->tree().root(), std::nullopt, true);
        std::vector<std::string> rows;
        for (const PathBarContent::Row& row : PathBarContent(*model).rows())
            rows.push_back(describe(row));
        EXPECT_EQ(rows, c.rows);
    }
}

// The counts run 0 … n − 2, so one- and two-crumb chains only get the unfolded row. The widths are
// each row's natural width, from least to most folded.
TEST_F(PathBarContentTest, CollapseCountsAndTheChoiceOfRow) {
    EXPECT_EQ(PathBarContent::collapseCounts(1), std::vector<int>{0});
    EXPECT_EQ(PathBarContent::collapseCounts(2), std::vector<int>{0});
    EXPECT_EQ(PathBarContent::collapseCounts(5), (std::vector<int>{0, 1, 2, 3}));

    const std::vector<double> widths = {400, 330, 260, 200};
    struct Case {
        double available;
        size_t row;
    };
    // The first row whose width is at most the space fits: 400 fits in 400, 399.5 skips it for 330
    // (row 1), and at 120 nothing fits, so the most folded row (3) is used anyway.
    for (const Case& c : {Case{1000, 0}, Case{400, 0}, Case{399.5, 1}, Case{260, 2}, Case{200, 3},
                          Case{120, 3} /* nothing fits: the most folded row anyway */}) {
        SCOPED_TRACE(c.available);
        EXPECT_EQ(PathBarContent::chooseCollapse(widths, c.available), c.row);
    }
    EXPECT_EQ(PathBarContent::chooseCollapse({250}, 10), 0u) << "a chain of one or two is never folded";
}

TEST_F(PathBarContentTest, APageOrTheHiddenViewAddsACurrentCrumbAfterTheFocus) {
    const hv::NodeRef c = at(*model, "a/b/c");
    // Opening the file g as a page inside c adds a current crumb titled "small items" that has no
    // node of its own.
    model->navigate(c, at(*model, "a/b/c/g"), true);
    PathBarContent page(*model);
    EXPECT_EQ(describe(page.rows().front()), "Proj > a > b > c > small items*");
    EXPECT_EQ(page.rows().front().crumbs[3].node, c) << "the folder's crumb leaves the page";
    EXPECT_FALSE(page.rows().front().crumbs[4].node);

    // With hidden info shown, a second current crumb follows the page. The most folded row then
    // hides a and b but keeps c, the focus.
    model->setShowsHiddenInfo(true);
    EXPECT_EQ(describe(PathBarContent(*model).rows().back()),
              "Proj > [a b] > c > small items* > hidden space…*");
}

// The root's title is the last part of the source path. Names containing &, < and > come back
// unescaped, so the row is plain text, not markup.
TEST_F(PathBarContentTest, NamesAreShownAsTheyAre) {
    std::shared_ptr<ReportModel> odd = fixture.folderReport(
        "/data/R&D <x>",
        Spec::dir("", {Spec::dir("Tom & Jerry", {Spec::dir("<b>bold", {Spec::file("f", 1)})})}));
    odd->navigate(at(*odd, "Tom & Jerry/<b>bold"), std::nullopt, true);
    EXPECT_EQ(describe(PathBarContent(*odd).rows().front()), "R&D <x> > Tom & Jerry > <b>bold*");
}

// open ignores files and a null ref. It navigates to a folder or the root and records the move for
// goBack. When the node is already the focus, opening it only turns off the hidden-space view.
TEST_F(PathBarContentTest, ACrumbOpensFoldersAndTheRootOnlyRecordingTheMove) {
    model->navigate(at(*model, "a/b/c/d"), std::nullopt, true);
    model->setShowsHiddenInfo(true);
    PathBarContent::open(*model, at(*model, "a/b/c/d/f"));
    EXPECT_EQ(model->focus(), at(*model, "a/b/c/d")) << "a file is not opened";
    EXPECT_TRUE(model->showsHiddenInfo());

    PathBarContent::open(*model, at(*model, "a/b/c/d"));
    EXPECT_FALSE(model->showsHiddenInfo()) << "the focus's own crumb leaves the hidden-space view";

    PathBarContent::open(*model, at(*model, "a"));
    EXPECT_EQ(model->focus(), at(*model, "a"));
    model->goBack();
    EXPECT_EQ(model->focus(), at(*model, "a/b/c/d")) << "the move was recorded";
    PathBarContent::open(*model, model->tree().root());
    EXPECT_EQ(model->focus(), model->tree().root());
    PathBarContent::open(*model, hv::NodeRef());
    EXPECT_EQ(model->focus(), model->tree().root());
}

TEST_F(PathBarContentTest, TheRootSymbolFollowsTheKindOfSource) {
    struct Case {
        const char* name;
        std::optional<hv::VolumeKind> kind; // none: a folder source
        bool internal;
        PathBarContent::RootIcon icon;
    };
    using Icon = PathBarContent::RootIcon;
    // Network shares map to networkDrive even when they report themselves as internal. A USB disk
    // that reports internal maps to internalDrive. An unknown file system maps to externalDrive.
    const Case cases[] = {
        {"folder", std::nullopt, false, Icon::folder},
        {"smb share", hv::VolumeKind::smbShare, false, Icon::networkDrive},
        {"nfs share reporting internal", hv::VolumeKind::nfsShare, true, Icon::networkDrive},
        {"startup disk", hv::VolumeKind::startupDisk, false, Icon::internalDrive},
        {"local disk", hv::VolumeKind::localDisk, false, Icon::internalDrive},
        {"usb disk", hv::VolumeKind::usbDisk, false, Icon::externalDrive},
        {"usb disk reporting internal", hv::VolumeKind::usbDisk, true, Icon::internalDrive},
        {"other file system", hv::VolumeKind::other("zfs"), false, Icon::externalDrive},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::shared_ptr<hv::Source> source;
        if (c.kind) {
            hv::VolumeInfo info;
            info.path = "/mnt/v";
            info.kind = *c.kind;
            info.isInternal = c.internal;
            // Volume sources carry a VolumeKind and an internal flag; a folder source has neither
            // and always maps to the folder icon.
            source = hv::Source::forVolume(info, fixture.icons);
        } else {
            source = hv::Source::forFolder("/data/x", fixture.icons);
        }
        EXPECT_EQ(PathBarContent::rootIconOf(*source), c.icon);
    }
}

} // namespace
