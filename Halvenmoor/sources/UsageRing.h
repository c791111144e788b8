#pragma once

#include "sources/ProgressSmoother.h"

#include <QWidget>
#include <memory>
#include <optional>

class Tween;

namespace hv {

class Source;

/// The ring (132 × 132 of layout)  that heads a source tile: a track; for a volume that is not scanning, the
/// used share as an arc from 12 o'clock, coloured by how little is free and sweeping to a new length over 0.5
/// s; while the source scans, the scanning band (a ScanningRing's drawing) easing towards the progress with
/// moving stripes; the source's icon on a tile in the middle. The band is driven by the shared frame ticker
/// only while the ring is visible and its source scans. Each scan starts with a fresh smoother.
class UsageRing : public QWidget {
    Q_OBJECT
public:
    explicit UsageRing(std::shared_ptr<Source> source, QWidget* parent = nullptr);
    ~UsageRing() override;
    /// The widget is the ring's 132 plus the half line width (4.5) on every side, where the ring's stroke
    /// reaches; owners place it 4.5 further up and left than the ring's frame.
    static constexpr double frameSize = 141;
    static constexpr double overhang = 4.5;
    [[nodiscard]] QSize sizeHint() const override { return {141, 141}; }
    /// Whether the ring is subscribed to the frame ticker.
    [[nodiscard]] bool isAnimatingBand() const;
    /// The band's length drawn now (the smoothed progress); nothing when no band shows.
    [[nodiscard]] std::optional<double> shownProgress() const { return m_shownProgress; }

    /// Paints the band for shown progress `p` at stripe `phase` into a ring whose centre is `centre`.
    static void paintBand(QPainter& painter, QPointF centre, double p, double phase, bool isDark);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void sourceChanged();
    void updateTicking();
    void frame(double now);

    std::shared_ptr<Source> m_source;
    Tween* m_arc;
    std::optional<ProgressSmoother> m_smoother;
    std::optional<double> m_shownProgress;
    double m_phase = 0;
};

} // namespace hv
