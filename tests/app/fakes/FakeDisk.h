#pragma once

#include "base/WallTime.h"
#include "delete/ItemKind.h"
#include "delete/ObjectStamp.h"
#include "model/ModelServices.h"
#include "model/ReportFactory.h"
#include "model/Source.h"
#include "report/ReportModel.h"
#include "tree/FileTree.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace hvtest {

/// A disk that holds exactly what a made-up tree records, every object born long before its scan: what
/// reports on trees that were never on a disk find when they collect an item.
struct FakeDisk {
    /// When the scans of made-up trees began: after everything such a disk holds was made.
    static constexpr int64_t scanStartSeconds = 1'000'000;

    /// The stamp of what `tree` records at `path`; none where the tree records nothing.
    [[nodiscard]] static std::optional<hv::ObjectStamp> recordedStamp(const hv::FileTree& tree,
                                                                      const std::string& path) {
        const std::string& root = tree.rootPathBytes();
        std::optional<hv::NodeRef> node;
        if (path == root)
            node = tree.root();
        else if (path.starts_with(root == "/" ? root : root + "/")) {
            std::vector<std::string> parts;
            const std::string rest = path.substr(root == "/" ? 1 : root.size() + 1);
            for (size_t at = 0; at <= rest.size();) {
                const size_t slash = std::min(rest.find('/', at), rest.size());
                if (slash > at) parts.push_back(rest.substr(at, slash - at));
                at = slash + 1;
            }
            node = tree.lookup(parts);
        }
        if (!node) return std::nullopt;
        hv::ObjectStamp stamp;
        if (const std::optional<hv::FileIdentity> identity = tree.identity(*node)) stamp.identity = *identity;
        stamp.kind = hv::kindOfRecord(tree.flags(*node));
        stamp.hasBirth = true;
        stamp.birthSeconds = 1;
        stamp.birthNanoseconds = 1;
        return stamp;
    }

    /// The scan start of `source`, unless it has one.
    static void stampScanStart(hv::Source& source) {
        if (!source.recordedSince()) source.setRecordedSince(hv::wallTime(scanStartSeconds, 0));
    }
};

/// Makes the app model's ReportModels as the app does, on a FakeDisk of each tree.
class FakeDiskReportFactory final : public hv::ReportFactory {
public:
    [[nodiscard]] std::shared_ptr<hv::ReportHandle> make(const hv::ModelServices& services,
                                                         const std::shared_ptr<hv::Source>& source,
                                                         const std::shared_ptr<hv::FileTree>& tree) override {
        FakeDisk::stampScanStart(*source);
        const std::weak_ptr<const hv::FileTree> disk = tree;
        return std::make_shared<hv::ReportModel>(
            source, tree,
            hv::ReportServices{services.scheduler,
                               services.clock,
                               services.deleter,
                               services.terminal,
                               services.snapshots,
                               {},
                               [](const std::string&) { return true; },
                               [disk](const std::string& path) -> std::optional<hv::ObjectStamp> {
                                   const std::shared_ptr<const hv::FileTree> shown = disk.lock();
                                   return shown ? FakeDisk::recordedStamp(*shown, path) : std::nullopt;
                               }});
    }
};

} // namespace hvtest
