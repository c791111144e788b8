#pragma once

#include <QAbstractButton>
#include <functional>

class Tween;

namespace hv {

// The report toolbar's way back to the sources page: a 34-px capsule with a grid symbol that, while the
// pointer is over it, slides out the label "Volumes" (width, opacity, padding and colour together, 0.22 s
// ease-in-out). The label is measured at its ideal width from the start, so the first hover opens it fully.
// Screen readers get "Volumes" whether or not the label shows. The keyboard focus leaves it as it is (the
// toolbar does not move under Tab), with the focus ring round the capsule. Right to left the label opens on
// the symbol's left. Clicks count inside the capsule.
class VolumesButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit VolumesButton(std::function<void()> action, QWidget* parent = nullptr);
    ~VolumesButton() override;

    [[nodiscard]] bool isHovered() const { return m_hovered; }
    // The measured width of the label "Volumes".
    [[nodiscard]] qreal labelWidth() const { return m_labelWidth; }
    // The capsule's width now: 34 collapsed, 34 + label width + 6 + 8 fully open.
    [[nodiscard]] qreal capsuleWidth() const;
    [[nodiscard]] QRectF capsuleRect() const;

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;
    [[nodiscard]] bool hitButton(const QPoint& pos) const override;

private:
    void setHovered(bool hovered);
    // Opens while hovered, closes otherwise.
    void updateOpen();
    void measure();

    std::function<void()> m_action;
    Tween* m_open;
    qreal m_labelWidth = 60;
    bool m_hovered = false;
};

} // namespace hv
