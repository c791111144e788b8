#pragma once

#include "model/AppModel.h"

#include <QPointer>
#include <QWidget>

class Tween;

namespace hv {

/// The two-segment switch between the tile row and the list: a track capsule with a raised thumb under the
/// chosen layout, which fades across when the layout changes (0.2 s, ease-in-out). A click on a segment sets
/// the model's layout (also when it is already chosen). The page fades the whole switch in and out as it
/// comes and goes (setPresent).
class VolumesLayoutSwitch : public QWidget {
    Q_OBJECT
public:
    explicit VolumesLayoutSwitch(AppModel& model, QWidget* parent = nullptr);
    ~VolumesLayoutSwitch() override;
    [[nodiscard]] QSize sizeHint() const override { return {3 + 34 + 2 + 34 + 3, 3 + 24 + 3}; }
    /// The segment of `layout`, in this widget's coordinates.
    [[nodiscard]] static QRectF segmentRect(AppModel::VolumesLayout layout);

    /// Shows the switch fading in, or fades it out and then hides it, over 0.2 s (ease-in-out); at once
    /// when not `animated`.
    void setPresent(bool present, bool animated = true);
    /// The switch's opacity now: 1 when present, 0 when gone, between while fading.
    [[nodiscard]] double presence() const;
    /// The thumb's place now: 0 under the grid segment, 1 under the list segment, between while moving.
    [[nodiscard]] double thumbPlace() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;

private:
    QPointer<AppModel> m_model;
    Tween* m_presence;
    Tween* m_thumb;
};

} // namespace hv
