#pragma once

#include <QWidget>

class QHBoxLayout;

// A page's own 52-px top strip inside the window (native decorations stay above it): the place of the
// page's toolbar. Items are plain widgets in a row; stretches push them apart (a trailing stretch keeps the
// items at the leading side).
class TopStrip : public QWidget {
    Q_OBJECT

public:
    static constexpr int kHeight = 52;

    explicit TopStrip(QWidget* parent = nullptr);

    // Adds `item` (centred vertically); the strip takes ownership.
    void addItem(QWidget* item);
    void addStretch();

private:
    QHBoxLayout* m_row;
};
