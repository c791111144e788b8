#pragma once

#include "layout/SegmentKey.h"
#include "layout/SunburstSegment.h"

#include <QWidget>
#include <optional>
#include <vector>

class Tween;

namespace hv {

/// The legend's thin bar of one folder's direct contents: each segment takes its share of the width from
/// the leading end, what they leave stays track. While a segment is highlighted, the others dim to 45 %
/// (easing in and out over 0.15 s). Paints only; takes no input.
class CompositionBar : public QWidget {
    Q_OBJECT
public:
    explicit CompositionBar(QWidget* parent = nullptr);
    ~CompositionBar() override;

    /// The segments, the amount the full width stands for, and the key not dimmed.
    void setContent(std::vector<SunburstSegment> segments, double total,
                    std::optional<SegmentKey> highlighted);

    [[nodiscard]] const std::vector<SunburstSegment>& segments() const { return m_segments; }
    /// The highlighted key, when it is one of the segments' (a key of another ring dims nothing).
    [[nodiscard]] std::optional<SegmentKey> effectiveHighlight() const;
    /// How far the dimming has eased in, 0 to 1.
    [[nodiscard]] double dimming() const;

    [[nodiscard]] QSize sizeHint() const override { return {200, 8}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<SunburstSegment> m_segments;
    double m_total = 1;
    std::optional<SegmentKey> m_highlighted;
    std::optional<SegmentKey> m_lastHighlighted; ///< kept while the dimming eases out
    Tween* m_dim;
};

} // namespace hv
