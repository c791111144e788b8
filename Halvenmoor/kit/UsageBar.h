#pragma once

#include "look/UsageSeverity.h"

#include <QWidget>

class Tween;

// How full a volume is: a 6-px track with a capsule fill from the leading end, max(6, W × fraction) wide, in
// the severity's colour. Changes of the fraction ease out over 0.4 s. The fraction is limited to 0..1; a
// negative or NaN one counts as 0.
class UsageBar : public QWidget {
    Q_OBJECT

public:
    explicit UsageBar(double fraction = 0, UsageSeverity severity = UsageSeverity::Normal,
                      QWidget* parent = nullptr);
    ~UsageBar() override;

    void setFraction(double fraction);
    [[nodiscard]] double fraction() const { return m_fraction; }
    void setSeverity(UsageSeverity severity);
    [[nodiscard]] UsageSeverity severity() const { return m_severity; }

    // The fill's width drawn now (animation included).
    [[nodiscard]] double fillWidth() const;

    [[nodiscard]] QSize sizeHint() const override { return {120, 6}; }
    [[nodiscard]] QSize minimumSizeHint() const override { return {0, 6}; }

    // Paints a usage bar into `rect` (6 px high) with the given fraction (already limited).
    static void paintBar(QPainter& painter, const QRectF& rect, double fraction, UsageSeverity severity,
                         bool isDark);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double m_fraction;
    UsageSeverity m_severity;
    Tween* m_shown;
};
