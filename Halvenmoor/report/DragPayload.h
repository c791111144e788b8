#pragma once

#include "tree/NodeRef.h"

#include <QString>
#include <QStringView>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QMimeData;

namespace hv {

class ReportModel;

/// What a drag of one node of a report carries between the chart, the legend and the Waste bin, and how the
/// app's drop targets read it back.
///
/// A payload is written twice: as plain text ("hv-collect:" or "hv-uncollect:" and the node's raw number in
/// base 10), which other programs see and which is still read, and under the private type nodeMimeType with
/// what the number alone cannot prove: the writing process, the tree's identity and the node's path. A number
/// is meaningful only in the tree that wrote it, so a reader accepts a payload only when it names a valid,
/// attached node of the report's current tree and, when the private part is there, the same process, the same
/// tree and a node that still has the path it had when the drag began.
///
/// Drops answer at once and change the model later, each in a step of its own on the main thread (queued on
/// the model, so a model that is gone by then is left alone). Main thread only.
struct DragPayload {
    enum class Kind { collect, uncollect };

    /// Where a payload of this process came from.
    struct Origin {
        int64_t pid = 0;
        uint64_t tree = 0; ///< the FileTree's address when written
        std::string path;  ///< the node's absolute path, bytes
        friend bool operator==(const Origin&, const Origin&) = default;
    };

    Kind kind = Kind::collect;
    uint32_t raw = 0;
    std::optional<Origin> origin;

    /// "application/x-halvenmoor-node".
    static const QString nodeMimeType;

    /// "hv-collect:" or "hv-uncollect:".
    [[nodiscard]] static QString prefix(Kind kind);

    /// The number after `prefix` at the start of `text`: the prefix compared exactly (case matters), then
    /// digits with an optional leading plus ("+7", "007" give 7) up to 4294967295. None for another prefix,
    /// nothing after it, a blank, any other character, a negative number or a value that does not fit.
    [[nodiscard]] static std::optional<uint32_t> parsePrefixedID(QStringView text, QStringView prefix);

    /// The drag data for `node` of `report`: the text form and the private form. An empty QMimeData (the
    /// drag carries nothing) when `node` is none or not a valid node of the report's tree. The caller owns it
    /// (a QDrag takes it over).
    [[nodiscard]] static std::unique_ptr<QMimeData> write(Kind kind, const ReportModel& report, NodeRef node);

    /// The payload of kind `kind` in `data`: its text parsed with that kind's prefix, with the private part
    /// when one is there and reads well. None when there is no text or it does not parse; a private part that
    /// does not read or names another number makes the payload name nothing (refused later by resolve).
    [[nodiscard]] static std::optional<DragPayload> read(const QMimeData& data, Kind kind);

    /// The node this payload names in `report`'s current tree, or none: the number must name a valid,
    /// attached node; with a private part, the writing process must be this one, the tree the report's, and
    /// the node's path the one written.
    [[nodiscard]] std::optional<NodeRef> resolve(const ReportModel& report) const;

    /// The local files a drop carries (file URLs only), as absolute paths in bytes with "." and ".."
    /// components, doubled and trailing slashes taken out; in the drop's order. Empty when there are none.
    [[nodiscard]] static std::vector<std::string> droppedFiles(const QMimeData& data);

    /// Reads a drop of `kind` payloads: when `data` holds text, schedules one main-thread step that resolves
    /// the payload against `report` and, if it names a node, calls `handler` with it; answers true. False
    /// (nothing scheduled) when the drop holds no text.
    static bool loadPrefixedIDs(const QMimeData& data, Kind kind, ReportModel& report,
                                std::function<void(ReportModel&, NodeRef)> handler);

    /// The Waste bin's drop: dropped files win (each is collected by path in its own step, any text of the
    /// same drop ignored); otherwise the "hv-collect:" payload is collected. Whether the drop was taken.
    static bool dropOnBin(const QMimeData& data, ReportModel& report);

    /// The chart's drop: an "hv-uncollect:" payload is taken out of the bin; files are not taken.
    static bool dropOnChart(const QMimeData& data, ReportModel& report);

    /// Whether a drag holding `data` is one the Waste bin takes (files or text), for its highlight.
    [[nodiscard]] static bool binAccepts(const QMimeData& data);
    /// Whether a drag holding `data` is one the chart takes (text).
    [[nodiscard]] static bool chartAccepts(const QMimeData& data);
};

} // namespace hv
