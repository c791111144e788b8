#pragma once

#include "kit/Glyph.h"
#include "kit/HoverFade.h"

#include <QAbstractButton>

namespace hv {

// One of the report's back and forward buttons: a chevron in a 34 × 30 area whose whole rectangle takes
// clicks, a faint capsule behind it while hovered and enabled. The glyph is primary text (at 0.6 opacity
// while pressed), tertiary text when disabled. No frame, outline or shadow of its own: HistoryButtons draws
// the capsule around both.
class HistoryButton : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int kWidth = 34;
    static constexpr int kHeight = 30;

    HistoryButton(Glyph glyph, QWidget* parent = nullptr);

    [[nodiscard]] Glyph glyph() const { return m_glyph; }
    void setGlyph(Glyph glyph);
    [[nodiscard]] bool isHovered() const { return m_hover->isHovered(); }
    // The glyph's colour in a state; `pressed` counts only while enabled.
    [[nodiscard]] static QColor glyphColor(bool enabled, bool pressed, bool isDark);

    [[nodiscard]] QSize sizeHint() const override { return {kWidth, kHeight}; }
    [[nodiscard]] QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    Glyph m_glyph;
    HoverFade* m_hover = nullptr; // instant: the hover look shows at once
};

} // namespace hv
