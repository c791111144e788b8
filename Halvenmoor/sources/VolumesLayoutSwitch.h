#pragma once

#include "kit/AccessibleItemSource.h"
#include "model/AppModel.h"

#include <QPointer>
#include <QWidget>

class Tween;

namespace hv {

/// The two-segment switch between the tile row and the list: a track capsule with a raised thumb under the
/// chosen layout, which fades across when the layout changes (0.2 s, ease-in-out). A click on a segment sets
/// the model's layout (also when it is already chosen). The page fades the whole switch in and out as it
/// comes and goes (setPresent).
///
/// Keyboard: one Tab stop; Left chooses the tiles, Right the list, space and Return the other one; the focus
/// ring runs round the track. Screen readers see a group "Layout" of two radio buttons, "Show as grid" and
/// "Show as list", the chosen one checked.
class VolumesLayoutSwitch : public QWidget, public AccessibleItemSource {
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

    [[nodiscard]] uint64_t accessibleItemsVersion() const override;
    [[nodiscard]] std::vector<Item> accessibleItems() const override;
    [[nodiscard]] QAccessible::Role accessibleRole() const override { return QAccessible::Grouping; }
    [[nodiscard]] QAccessible::Role accessibleItemRole() const override { return QAccessible::RadioButton; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool event(QEvent* event) override;

private:
    QPointer<AppModel> m_model;
    Tween* m_presence;
    Tween* m_thumb;
};

} // namespace hv
