#pragma once

#include "sources/ProgressSmoother.h"

#include <QPainterPath>
#include <QPixmap>
#include <QWidget>
#include <memory>
#include <optional>
#include <utility>

class Tween;

namespace hv {

class Source;

/// The ring (132 × 132 of layout)  that heads a source tile: a track; for a volume that is not scanning, the
/// used share as an arc from 12 o'clock, coloured by how little is free and sweeping to a new length over 0.5
/// s; while the source scans, the scanning band (a ScanningRing's drawing) easing towards the progress with
/// moving stripes; the source's icon on a tile in the middle. The band is driven by the shared frame ticker
/// only while the ring is visible and its source scans. Each scan starts with a fresh smoother. What stays
/// still while a scan runs (the track, the icon's tile with its shadow and the icon; the band's pale ground
/// once its length holds) comes from pictures that each frame copies, and a frame draws only the stripes
/// anew: Qt's raster engine hands every fill the size of the ring to its shared painting threads, which would
/// wake on the scan workers' cores 60 times a second.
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

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void sourceChanged();
    void updateTicking();
    void frame(double now);
    static void paintStripes(QPainter& painter, const QPainterPath& band, QPointF centre, double p,
                             double phase, bool isDark);
    /// The track and the icon's tile in the current appearance and device pixel ratio; made again only when
    /// one of them or the icon changed.
    const QPixmap& stillPicture(bool dark);
    /// Draws the band's pale ground for shown length `p`: from a picture once the length has stayed the same
    /// for a frame, else directly (a length that moves every frame would only remake the picture).
    void paintGround(QPainter& painter, double p, bool dark);

    std::shared_ptr<Source> m_source;
    Tween* m_arc;
    std::optional<ProgressSmoother> m_smoother;
    std::optional<double> m_shownProgress;
    double m_phase = 0;

    struct PictureKey {
        double band = 0;
        bool dark = false;
        qreal ratio = 0;
        bool operator==(const PictureKey&) const = default;
    };
    QPixmap m_still;
    std::optional<PictureKey> m_stillKey; // its band is always 0
    QPixmap m_ground;
    std::optional<PictureKey> m_groundKey;
    std::optional<std::pair<double, QPainterPath>> m_bandOutline; // the band's outline for a shown length
};

} // namespace hv
