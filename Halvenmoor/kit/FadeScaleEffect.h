#pragma once

#include <QGraphicsEffect>

// Draws a widget, with its children, at an opacity and a scale about the widget's centre, for a view that
// comes and goes by fading and growing. The widget keeps its geometry and takes input as laid out; only its
// picture changes. Install it with QWidget::setGraphicsEffect (the widget then owns it) while the widget
// moves, and remove it at rest: it draws the widget offscreen at every frame.
class FadeScaleEffect : public QGraphicsEffect {
    Q_OBJECT

public:
    explicit FadeScaleEffect(QObject* parent = nullptr);

    // Sets how the widget is drawn: `opacity` in [0, 1] (clamped; 0 draws nothing), `scale` > 0 about the
    // centre of its rectangle (at most 1: a picture larger than the widget would be cut at its edges).
    void set(double opacity, double scale);
    [[nodiscard]] double opacity() const { return m_opacity; }
    [[nodiscard]] double scale() const { return m_scale; }

protected:
    void draw(QPainter* painter) override;

private:
    double m_opacity = 1;
    double m_scale = 1;
};
