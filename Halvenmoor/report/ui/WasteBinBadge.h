#pragma once

#include "report/CollectorLook.h"

#include <QWidget>

namespace hv {
class ReportModel;
}

// The round 44 × 44 icon at the left of the Waste bin panel: a dashed ring with the trash symbol when the bin
// is empty (accent while a drag is over the panel), a filled disc with the filled symbol when it holds items,
// the countdown's shrinking ring with the seconds left, and a spinner while the bin is emptied. The countdown
// is drawn from the model's elapsed time, so the ring is right even when first shown mid-countdown. It asks
// the shared frame ticker for frames only while it counts down or spins and is visible.
class WasteBinBadge : public QWidget {
    Q_OBJECT

public:
    WasteBinBadge(hv::ReportModel& report, QWidget* parent = nullptr);
    ~WasteBinBadge() override;

    void setDropTargeted(bool targeted);
    [[nodiscard]] hv::CollectorLook::Badge picture() const;
    // The ring and digit drawn now (countdown only).
    [[nodiscard]] hv::CollectorLook::Countdown countdown() const;

    static constexpr int side = 44;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void updateTicking();

    hv::ReportModel& m_report;
    bool m_dropTargeted = false;
    double m_spinStart = -1;
};
