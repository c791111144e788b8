#pragma once

#include "delete/DeletionMode.h"
#include "look/DynamicColor.h"
#include "report/ReportModel.h"

#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

namespace hv {

/// What the Waste bin panel shows for one state of the bin: title, caption, button, whether the item list is
/// unfolded, and the badge's picture. A pure function of the model's fields and the panel's two view states,
/// so that every combination is checked in a table; the panel only draws it.
struct CollectorLook {
    /// A piece of text in one colour and weight; a text is a list of them, drawn one after the other. The
    /// texts are plain: names and errors from the file system are shown as they are, never as markup.
    struct Run {
        QString text;
        DynamicColor color;
        bool semibold = false;
        /// An item's name: the view cuts it in its middle when long, as menus do, and tells it whole in the
        /// tooltip.
        bool name = false;
        friend bool operator==(const Run&, const Run&) = default;
    };

    enum class Button { none, stop, empty };
    enum class Badge { countdown, deleting, filled, dashed };

    /// Everything the look depends on. `mode` is the setting ("Empty" starts with it); while an emptying
    /// counts down or runs, the texts name the phase's own mode instead.
    struct Inputs {
        ReportModel::DeletionPhase phase = ReportModel::DeletionPhase::idle();
        std::size_t count = 0;
        /// The bin's size; while deleting, what the emptying has still to do.
        uint64_t collectedBytes = 0;
        std::optional<QString> notice;
        bool hovered = false;
        bool dropTargeted = false;
        DeletionMode mode = DeletionMode::moveToTrash;
    };

    std::vector<Run> title;
    std::vector<Run> caption;
    Button button = Button::none;
    bool expanded = false;
    Badge badge = Badge::dashed;

    [[nodiscard]] static CollectorLook make(const Inputs& in);

    /// The inputs of `report` with the panel's view states.
    [[nodiscard]] static Inputs inputs(const ReportModel& report, bool hovered, bool dropTargeted,
                                       DeletionMode mode);

    /// The list is shown while hovered, with items, and not during the countdown.
    [[nodiscard]] static bool isExpanded(bool hovered, std::size_t count,
                                         const ReportModel::DeletionPhase& phase);

    /// Height of the unfolded list block: 26 per row plus 8 above and below, at most 220 (then it scrolls).
    [[nodiscard]] static int listHeight(std::size_t count);
    static constexpr int rowHeight = 26;
    static constexpr int listPadding = 8;
    static constexpr int maxListHeight = 220;

    /// The countdown ring and digit `elapsed` seconds into the countdown. The time is clamped to 0…3 first,
    /// so a clock that jumps never shows 4 or 0: the digit reads 3, 2, then 1 until the phase changes.
    struct Countdown {
        double remaining = 1; ///< the ring's share still drawn, 1 (full) to 0
        int digit = 3;
    };
    [[nodiscard]] static Countdown countdownAt(double elapsed);

    /// A bin row's name colour (warning when emptying failed for the item) and tooltip (the error, else the
    /// item's path for display).
    [[nodiscard]] static DynamicColor rowNameColor(const ReportModel::CollectedItem& item);
    [[nodiscard]] static QString rowTooltip(const ReportModel::CollectedItem& item);

    /// A notice as runs in the warning colour; the name it quotes (between its first “ and its last ”, as
    /// every notice that names an item writes it, and inside the isolates around it) is a run of its own,
    /// marked as a name.
    [[nodiscard]] static std::vector<Run> noticeRuns(const QString& notice);

    /// Joins runs into the text they read as (tests, accessibility).
    [[nodiscard]] static QString plain(const std::vector<Run>& runs);
};

} // namespace hv
