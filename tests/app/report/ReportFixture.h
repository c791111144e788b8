#pragma once

#include "TestSupport.h"
#include "fakes/FakeClock.h"
#include "fakes/FakeDisk.h"
#include "fakes/FakeItemDeleter.h"
#include "fakes/FakeSnapshotLister.h"
#include "fakes/FakeTerminalLauncher.h"
#include "fakes/ManualScheduler.h"
#include "model/Source.h"
#include "platform/ThemeIconProvider.h"
#include "report/ReportModel.h"
#include "tree/FileTree.h"

#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <set>
#include <string>

namespace hvtest {

/// A report model on fakes: hand-moved clock and scheduler, a deleter that deletes nothing, a recording
/// terminal and snapshot lister, and "/.../protected" as the only protected path.
struct ReportFixture {
    using Spec = hv::test::Spec;

    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    std::shared_ptr<ManualScheduler> scheduler = std::make_shared<ManualScheduler>(clock.get());
    std::shared_ptr<FakeItemDeleter> deleter = std::make_shared<FakeItemDeleter>();
    std::shared_ptr<FakeTerminalLauncher> terminal = std::make_shared<FakeTerminalLauncher>();
    std::shared_ptr<FakeSnapshotLister> snapshots = std::make_shared<FakeSnapshotLister>();
    hv::ThemeIconProvider icons;
    /// Paths the report's disk check finds gone; every other path exists.
    std::shared_ptr<std::set<std::string>> goneFromDisk = std::make_shared<std::set<std::string>>();
    /// What the report finds on disk when it collects an item. A path not named here holds what the last
    /// report made records there, born long before the scan (set as its source's start), unless it is gone
    /// from disk; a path the tree does not hold either cannot be examined.
    std::shared_ptr<std::map<std::string, hv::ObjectStamp>> stampsOnDisk =
        std::make_shared<std::map<std::string, hv::ObjectStamp>>();
    /// The tree of the last report made: the disk, as the fake stamps read it.
    std::shared_ptr<std::shared_ptr<const hv::FileTree>> onDisk =
        std::make_shared<std::shared_ptr<const hv::FileTree>>();

    [[nodiscard]] hv::ReportServices services(std::shared_ptr<hv::ItemDeleter> itemDeleter = {}) const {
        return {scheduler,
                clock,
                itemDeleter ? itemDeleter : deleter,
                terminal,
                snapshots,
                [](const std::string& path) { return path.ends_with("/protected"); },
                [gone = goneFromDisk](const std::string& path) { return !gone->contains(path); },
                [stamps = stampsOnDisk, gone = goneFromDisk,
                 disk = onDisk](const std::string& path) -> std::optional<hv::ObjectStamp> {
                    if (const auto it = stamps->find(path); it != stamps->end()) return it->second;
                    if (gone->contains(path) || !*disk) return std::nullopt;
                    return FakeDisk::recordedStamp(**disk, path);
                }};
    }

    /// The standard fixture: folders big (deep/x.bin 50000, y.bin 30000), docs (a.txt 8000, b.txt 2000),
    /// small (main.bin 9000 and six files of 10 bytes, merged in the chart), protected (p 5) and file.bin
    /// 1000.
    [[nodiscard]] static Spec standardTree() {
        return Spec::dir(
            "",
            {Spec::dir("big", {Spec::dir("deep", {Spec::file("x.bin", 50000)}), Spec::file("y.bin", 30000)}),
             Spec::dir("docs", {Spec::file("a.txt", 8000), Spec::file("b.txt", 2000)}),
             Spec::dir("small", {Spec::file("main.bin", 9000), Spec::file("s1", 10), Spec::file("s2", 10),
                                 Spec::file("s3", 10), Spec::file("s4", 10), Spec::file("s5", 10),
                                 Spec::file("s6", 10)}),
             Spec::dir("protected", {Spec::file("p", 5)}), Spec::file("file.bin", 1000)});
    }

    /// A folder report of `spec` rooted at `root`.
    [[nodiscard]] std::shared_ptr<hv::ReportModel> folderReport(const std::string& root = "/data/proj",
                                                                const Spec& spec = standardTree()) {
        return make(hv::Source::forFolder(root, icons), root, spec);
    }

    /// A report of a volume mounted at `mount` with the given capacities, whose tree is rooted at `root`.
    [[nodiscard]] std::shared_ptr<hv::ReportModel> volumeReport(const std::string& mount,
                                                                const std::string& root, int64_t total,
                                                                int64_t available, int64_t important = -1,
                                                                const Spec& spec = standardTree()) {
        hv::VolumeInfo info;
        info.path = mount;
        info.name = "Disk";
        info.totalCapacity = total;
        info.availableCapacity = available;
        info.importantAvailableCapacity = important < 0 ? available : important;
        return make(hv::Source::forVolume(info, icons), root, spec);
    }

    [[nodiscard]] std::shared_ptr<hv::ReportModel> make(std::shared_ptr<hv::Source> source,
                                                        const std::string& root, const Spec& spec,
                                                        std::shared_ptr<hv::ItemDeleter> itemDeleter = {}) {
        std::shared_ptr<hv::FileTree> tree = hv::test::buildTree(root, spec);
        // What the fake deleter frees for each path: the tree's own figure, as the disk would lose it.
        std::vector<hv::NodeRef> pending{tree->root()};
        while (!pending.empty()) {
            const hv::NodeRef node = pending.back();
            pending.pop_back();
            deleter->sizes[tree->pathBytes(node)] = tree->size(node);
            for (const hv::NodeRef child : tree->children(node))
                pending.push_back(child);
        }
        *onDisk = tree;
        FakeDisk::stampScanStart(*source);
        return std::make_shared<hv::ReportModel>(std::move(source), std::move(tree),
                                                 services(std::move(itemDeleter)));
    }
};

/// `sentence` as the app writes it: every name between “ and ” isolated (DisplayText::isolated).
inline QString isolatingNames(QString sentence) {
    return sentence.replace(QChar(0x201C), QStringLiteral("\u201C\u2068"))
        .replace(QChar(0x201D), QStringLiteral("\u2069\u201D"));
}

/// The node at `relative` below the model's root.
inline hv::NodeRef at(const hv::ReportModel& model, const std::string& relative) {
    return hv::test::at(model.tree(), relative);
}

/// Cases on the standard folder report at "/data/proj", with the folders most of them act on.
class StandardReportTest : public ::testing::Test {
protected:
    ReportFixture fixture;
    std::shared_ptr<hv::ReportModel> model = fixture.folderReport();
    hv::NodeRef root = model->tree().root();
    hv::NodeRef big = at(*model, "big");
    hv::NodeRef deep = at(*model, "big/deep");
    hv::NodeRef docs = at(*model, "docs");
};

} // namespace hvtest
