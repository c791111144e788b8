#pragma once

#include <QAbstractButton>
#include <QColor>

class HoverFade;

namespace hv {

/// The star after a folder source's name: filled gold when the folder is a favourite, outlined otherwise
/// (brighter under the pointer). 14 × 14 with 2 of padding; a click (or space, after Tab) runs `toggled`'s
/// receiver through QAbstractButton::clicked. The help tag says what a click does. Screen readers see a check
/// box "Favourite", checked while the star is set.
class FavoriteStar : public QAbstractButton {
    Q_OBJECT
public:
    /// The fixed gold of a set star, the same in both appearances.
    static QColor starGold() { return QColor(245, 197, 66); }

    explicit FavoriteStar(bool isOn, QWidget* parent = nullptr);
    void setOn(bool isOn);
    [[nodiscard]] bool isOn() const { return m_on; }
    [[nodiscard]] QSize sizeHint() const override { return {18, 18}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void nextCheckState() override;

private:
    bool m_on;
    HoverFade* m_hover;
};

} // namespace hv
