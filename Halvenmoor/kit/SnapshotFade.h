#pragma once

#include <QEasingCurve>
#include <QPixmap>
#include <QWidget>

class Tween;

// A picture of what part of a widget showed a moment ago, laid over that part and fading out (ease-in-out
// unless told otherwise), so that whatever replaced it beneath fades in: a cross-fade between two layouts.
// It lets the pointer through and deletes itself when the fade ends (at once when animations are off). A
// child of the widget, which owns it.
class SnapshotFade : public QWidget {
    Q_OBJECT

public:
    // Takes the picture of `area` of `widget` as it is drawn now and fades it out over `seconds`. Call it
    // before changing what `area` shows.
    SnapshotFade(QWidget* widget, const QRect& area, double seconds);
    // Fades out `picture`, drawn by the caller (for instance without the widget's own background), laid
    // over `area` of `widget`, along `curve`.
    SnapshotFade(QWidget* widget, const QRect& area, QPixmap picture, double seconds,
                 const QEasingCurve& curve);
    ~SnapshotFade() override;

    // The picture's opacity now: 1 at the start, 0 at the end.
    [[nodiscard]] double opacity() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap m_picture;
    Tween* m_level;
};
