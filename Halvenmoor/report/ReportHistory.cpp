/*
 * Turns the report's current state into one back step and performs it, while forward acts only
 * when the forward history holds a place.
 */
#include "report/ReportHistory.h"

#include "report/ReportModel.h"

namespace hv::ReportHistory {

BackStep backStep(const ReportModel& report) {
    if (report.isAtTop()) return BackStep::sources;
    // Hidden info on goes to goBack even with empty history, because goBack turns that view off
    // first.
    if (report.backStack().empty() && !report.showsHiddenInfo()) return BackStep::zoomOut;
    return BackStep::goBack;
}

void back(ReportModel& report, const std::function<void()>& onSources) {
    switch (backStep(report)) {
    case BackStep::sources:
        if (onSources) onSources();
        return;
    case BackStep::zoomOut:
        report.zoomOut();
        return;
    case BackStep::goBack:
        report.goBack();
        return;
    }
}

bool canGoForward(const ReportModel& report) {
    return !report.forwardStack().empty();
}

void forward(ReportModel& report) {
    // goForward notifies even with nothing to do; an inert command should not.
    if (canGoForward(report)) report.goForward();
}

} // namespace hv::ReportHistory
