#pragma once

#include <QWidget>
#include <optional>

class Tween;

// The progress of a running scan: a 6-px track with a band of forward-leaning stripes moving at 16 px/s,
// full width without a progress figure, else W × progress (limited to 0.03..1; NaN 0.03), its width changing
// linearly over 0.25 s. The stripes move while the bar is shown, all bars in step (the phase comes from the
// shared frame clock); a hidden bar costs nothing.
class ScanningBar : public QWidget {
    Q_OBJECT

public:
    explicit ScanningBar(std::optional<double> progress = std::nullopt, QWidget* parent = nullptr);
    ~ScanningBar() override;

    void setProgress(std::optional<double> progress);
    [[nodiscard]] std::optional<double> progress() const { return m_progress; }

    // The band's width drawn now (animation included).
    [[nodiscard]] double bandWidth() const;

    [[nodiscard]] QSize sizeHint() const override { return {120, 6}; }
    [[nodiscard]] QSize minimumSizeHint() const override { return {0, 6}; }

    // Paints a scanning bar into `rect` (6 px high): the band `bandWidth` wide at stripe `phase`.
    static void paintBar(QPainter& painter, const QRectF& rect, double bandWidth, double phase, bool isDark);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    std::optional<double> m_progress;
    Tween* m_band; // the band's share of the width
};
