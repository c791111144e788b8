#pragma once

#include <QScrollBar>

class QAbstractScrollArea;

// The app's scroll bar: a thin rounded thumb on a clear track, with no arrow buttons, in the Theme's colours
// for the current appearance (followed live). The app's scroll areas all take it, so that a list that
// scrolls looks the same wherever it is.
class ThinScrollBar : public QScrollBar {
    Q_OBJECT
public:
    explicit ThinScrollBar(Qt::Orientation orientation, QWidget* parent = nullptr);

    // Gives `area` one in each direction (the area owns them), named `name` for screen readers: what they
    // scroll (a reader says "scroll bar" itself).
    static void install(QAbstractScrollArea& area, const QString& name);

    // The bar's thickness across its direction, in pixels.
    static constexpr int thickness = 10;

private:
    void restyle();
};
