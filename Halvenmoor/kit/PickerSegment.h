#pragma once

#include "look/SegmentStyle.h"

#include <QAbstractButton>

// One segment of a segmented picker: a checkable button that, side by side with its siblings, forms one
// rounded bar (corners rounded only at the picker's ends, named by `edges`). The chosen segment is filled
// with the accent colour and labelled in its text colour; the others show the neutral control fills with a
// divider between them. Every colour is resolved from the appearance at paint time, so a live switch between
// dark and light repaints every segment in the new colours. Of a set, only the chosen segment is a Tab stop;
// the arrows move the choice.
class PickerSegment : public QAbstractButton {
    Q_OBJECT

public:
    PickerSegment(const QString& title, SegmentEdges edges, QWidget* parent = nullptr);

    [[nodiscard]] SegmentEdges edges() const { return m_edges; }
    // The fill drawn now, for the appearance given.
    [[nodiscard]] QColor currentFill(bool isDark) const;

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override { return sizeHint(); }

    static constexpr int height = 22;
    static constexpr qreal cornerRadius = 6;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    void takeTabStop();

    SegmentEdges m_edges;
};
