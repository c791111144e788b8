#pragma once

#include "model/AppModel.h"

#include <QPointer>
#include <QWidget>

namespace hv {

/// The two-segment switch between the tile row and the list: a track capsule with a raised thumb under the
/// chosen layout. A click on a segment sets the model's layout (also when it is already chosen).
class VolumesLayoutSwitch : public QWidget {
    Q_OBJECT
public:
    explicit VolumesLayoutSwitch(AppModel& model, QWidget* parent = nullptr);
    [[nodiscard]] QSize sizeHint() const override { return {3 + 34 + 2 + 34 + 3, 3 + 24 + 3}; }
    /// The segment of `layout`, in this widget's coordinates.
    [[nodiscard]] static QRectF segmentRect(AppModel::VolumesLayout layout);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;

private:
    QPointer<AppModel> m_model;
};

} // namespace hv
