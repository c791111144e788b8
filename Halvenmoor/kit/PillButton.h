#pragma once

#include "kit/Glyph.h"
#include "look/PillButtonStyle.h"

#include <QAbstractButton>
#include <optional>

class HoverFade;

// A raised capsule action button (PillButtonStyle): the label (text, optionally a symbol before it) in 13-px
// semibold, the fill of the style's table, hover fading in and out over 0.12 s (ease-out), the pressed fill
// at once, and only the label dimmed when disabled; the focus ring round the capsule (FocusRing), Tab focus
// only. The widget keeps RaisedCapsule::shadowMargins() around
// the capsule for its shadow; clicks count only inside the capsule.
class PillButton : public QAbstractButton {
    Q_OBJECT

public:
    explicit PillButton(const QString& text, PillButtonStyle style = {}, QWidget* parent = nullptr);
    ~PillButton() override;

    [[nodiscard]] const PillButtonStyle& style() const { return m_style; }
    void setStyle(const PillButtonStyle& style);
    // A symbol before the text (none by default).
    void setGlyph(std::optional<Glyph> glyph);
    // The label's face (13-px semibold by default).
    void setLabelFont(const QFont& font);

    // The capsule inside the widget.
    [[nodiscard]] QRectF capsuleRect() const;
    // The fill drawn now in the given appearance (hover fade included).
    [[nodiscard]] SrgbColor currentFill(bool isDark) const;

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    [[nodiscard]] bool hitButton(const QPoint& pos) const override;

private:
    PillButtonStyle m_style;
    std::optional<Glyph> m_glyph;
    QFont m_labelFont;
    HoverFade* m_hover;
};
