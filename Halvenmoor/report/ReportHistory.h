#pragma once

#include <functional>

namespace hv {

class ReportModel;

/// What the report's back and forward commands do, shared by the toolbar's history buttons, the Go menu's
/// shortcuts and the mouse's back and forward buttons. Main thread only.
namespace ReportHistory {

/// The three things back can do, decided from the report as it is at the moment of the command.
enum class BackStep {
    /// At the top of the report (root, no page, hidden space off): leave it for the sources page, even
    /// when the back history is not empty.
    sources,
    /// Nothing to go back to: leave the page of small items or move to the parent folder, recording it.
    zoomOut,
    /// Turn the hidden-space view off, else return to the last place of the back history.
    goBack,
};

[[nodiscard]] BackStep backStep(const ReportModel& report);

/// Performs backStep(report); `onSources` runs for BackStep::sources (nothing happens when it is empty).
void back(ReportModel& report, const std::function<void()>& onSources);

/// Whether forward has somewhere to go (its button and shortcut are disabled otherwise).
[[nodiscard]] bool canGoForward(const ReportModel& report);

/// Goes to the last place of the forward history; nothing when it is empty.
void forward(ReportModel& report);

} // namespace ReportHistory

} // namespace hv
