#pragma once

#include <QIcon>
#include <QIconEngine>
#include <functional>

// An icon drawn by a function at the moment it is shown, so that its colours follow the appearance as it is
// then (a live switch between dark and light repaints it without building the icon again). The function gets
// the painter, the square to draw into (16 units at the size asked for) and whether the icon stands for the
// selected item (QIcon::On).
class PaintedIcon : public QIconEngine {
public:
    using Painter = std::function<void(QPainter& painter, const QRectF& box, bool selected)>;

    explicit PaintedIcon(Painter paint);

    // An icon drawn by `paint`.
    [[nodiscard]] static QIcon make(Painter paint);

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override;
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override;
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override;
    [[nodiscard]] QIconEngine* clone() const override;

private:
    Painter m_paint;
};
