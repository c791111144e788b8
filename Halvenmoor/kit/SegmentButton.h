#pragma once

#include "kit/Glyph.h"
#include "look/SegmentStyle.h"

#include <QAbstractButton>
#include <optional>

class HoverFade;

// One half of the split button: a capsule segment rounded at `edges`, filled with the neutral control fills
// (hover fades over 0.12 s ease-out), with a 13-px semibold label in primary text or a symbol. No outline,
// shadow or dimming of its own: the split button draws those around both halves.
class SegmentButton : public QAbstractButton {
    Q_OBJECT

public:
    explicit SegmentButton(SegmentEdges edges, QWidget* parent = nullptr);
    ~SegmentButton() override;

    [[nodiscard]] SegmentEdges edges() const { return m_edges; }
    // The ends rounded on screen: `edges` as left and right, swapped in a right-to-left layout.
    [[nodiscard]] SegmentEdges drawnEdges() const;
    // A symbol instead of the text, `size` px square, stroke in grid units.
    void setGlyph(std::optional<Glyph> glyph, qreal size = 11, qreal strokeWidth = 2);
    // Horizontal padding around the text (12 in the split button) and the least width, padding included.
    void setTextPadding(qreal padding);
    void setMinimumTextWidth(qreal width);

    [[nodiscard]] SrgbColor currentFill(bool isDark) const;
    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    [[nodiscard]] bool hitButton(const QPoint& pos) const override;

private:
    SegmentEdges m_edges;
    std::optional<Glyph> m_glyph;
    qreal m_glyphSize = 11;
    qreal m_glyphStroke = 2;
    qreal m_padding = 12;
    qreal m_minWidth = 0;
    HoverFade* m_hover;
};
