#pragma once

#include <QMargins>
#include <QWidget>

// The card panels sit on: a continuous rounded rectangle with a top-to-bottom gradient (cardTop to
// cardBottom, or their adjusted colours when highlighted), a 1-px inner border with its own gradient, and a
// soft shadow (Theme.shadow, blur 14, 6 px down). The widget keeps room for the shadow around the card:
// cardRect() is rect() minus shadowMargins(), and the content margins start there, so a layout set on the
// card puts its children on the card.
class GlassCard : public QWidget {
    Q_OBJECT

public:
    explicit GlassCard(qreal radius = 16, bool highlighted = false, QWidget* parent = nullptr);

    [[nodiscard]] qreal radius() const { return m_radius; }
    void setRadius(qreal radius);
    [[nodiscard]] bool isHighlighted() const { return m_highlighted; }
    void setHighlighted(bool highlighted);

    // The card's own rectangle inside the widget.
    [[nodiscard]] QRect cardRect() const;
    // The room kept for the shadow (left, top, right, bottom).
    [[nodiscard]] static QMargins shadowMargins();

    // Paints a card into `card` (views that draw cards themselves use this); the shadow falls outside `card`.
    static void paint(QPainter& painter, const QRectF& card, qreal radius, bool highlighted, bool isDark);
    // The two layers of paint(): a view whose cards sit edge to edge with their neighbours' shadows paints
    // the shadows in the widget behind them and only the faces in the cards.
    static void paintShadow(QPainter& painter, const QRectF& card, qreal radius, bool isDark);
    static void paintFace(QPainter& painter, const QRectF& card, qreal radius, bool highlighted, bool isDark);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal m_radius;
    bool m_highlighted;
};
