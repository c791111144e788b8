#pragma once

#include <QWidget>

// The logo followed by the product name: the sprout in Theme.accent (14 × 16), 7 px, then "Halvenmoor" in
// 14-px semibold primary text, centred vertically.
class BrandMark : public QWidget {
    Q_OBJECT

public:
    explicit BrandMark(QWidget* parent = nullptr);

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override { return sizeHint(); }
    // Where the sprout is drawn, in widget coordinates.
    [[nodiscard]] QRectF sproutRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
};
