#pragma once

#include "report/HiddenSpace.h"

#include <QWidget>
#include <memory>

class Tween;

namespace hv {

class ReportModel;

/// The hidden-space panel's ring in place of the chart: one arc per part with bytes, clockwise from just
/// below the left, the whole hidden size in the middle. The ring grows from nothing to its full extent over
/// 0.7 s (ease-out) whenever the donut comes on screen (hiding it starts the next showing from nothing).
/// Takes no clicks: they fall through to the page, which returns to the chart.
class HiddenSpaceDonut : public QWidget {
    Q_OBJECT
public:
    explicit HiddenSpaceDonut(std::shared_ptr<ReportModel> report, QWidget* parent = nullptr);
    ~HiddenSpaceDonut() override;

    /// The fraction of the ring drawn now, 0 to 1.
    [[nodiscard]] double grow() const;
    /// The geometry drawn at the current size and growth.
    [[nodiscard]] HiddenSpace::Donut geometry() const;
    /// The centre text and the font it is drawn in (shrunk to fit, at most to 0.6 of its size).
    [[nodiscard]] QString centerText() const;
    [[nodiscard]] QFont centerFont() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    std::shared_ptr<ReportModel> m_report;
    Tween* m_grow;
};

} // namespace hv
