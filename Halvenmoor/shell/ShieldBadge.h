#pragma once

#include <QPainterPath>
#include <QWidget>

namespace hv {

/// A filled shield with a tick (access granted, in the accent colour) or an exclamation mark (not granted,
/// in the warning colour), 34 px high.
class ShieldBadge : public QWidget {
    Q_OBJECT
public:
    explicit ShieldBadge(bool granted, QWidget* parent = nullptr);
    void setGranted(bool granted);
    [[nodiscard]] bool isGranted() const { return m_granted; }
    [[nodiscard]] QSize sizeHint() const override { return QSize(30, 34); }
    /// The shield's outline filling `box`: a flat top with rounded shoulders, sides curving into a point.
    [[nodiscard]] static QPainterPath shieldPath(const QRectF& box);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_granted;
};

} // namespace hv
