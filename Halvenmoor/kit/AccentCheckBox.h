#pragma once

#include <QCheckBox>

// A check box drawn as a box alone (its title is a separate label beside it), tinted with the accent colour:
// filled with the accent and a tick in its text colour while on, the neutral control fill with a hairline
// border while off, faded while disabled. Colours are resolved from the appearance at paint time.
class AccentCheckBox : public QCheckBox {
    Q_OBJECT

public:
    explicit AccentCheckBox(QWidget* parent = nullptr);

    // The box's fill drawn now, for the appearance given.
    [[nodiscard]] QColor currentFill(bool isDark) const;

    [[nodiscard]] QSize sizeHint() const override { return {side, side}; }
    [[nodiscard]] QSize minimumSizeHint() const override { return sizeHint(); }

    static constexpr int side = 16;

protected:
    void paintEvent(QPaintEvent* event) override;
    [[nodiscard]] bool hitButton(const QPoint& pos) const override;
};
