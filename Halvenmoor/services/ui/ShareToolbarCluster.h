#pragma once

#include "services/ui/ShareToolbarServices.h"

#include <QWidget>

class QHBoxLayout;

namespace hv {

class AppModel;
class BrandShareButton;
class RestartToUpdateButton;
class ShareAppButton;

/// The trailing group of a page's toolbar: "Restart to Update" (only while an update is ready), the brand
/// button when `showsBrand`, and the share button for the app, 10 apart, then `trailingPadding` of room.
///
/// Its width is always that of the row with the share label expanded (and the few points its expand spring
/// passes that width by), so that a shake widens the label to the left into room already kept and never
/// moves the toolbar's other items; the width follows only the restart button coming and going. It is as tall
/// as a top strip and paints the share button's shadow (light scheme) and its glow while expanded behind it.
/// Main thread only.
class ShareToolbarCluster final : public QWidget {
    Q_OBJECT
public:
    ShareToolbarCluster(bool showsBrand, int trailingPadding, ShareToolbarServices services,
                        QWidget* parent = nullptr);
    /// With the services of `model` (ShareToolbarServices::forModel); the model must outlive the cluster.
    ShareToolbarCluster(AppModel& model, bool showsBrand, int trailingPadding, QWidget* parent = nullptr);

    [[nodiscard]] ShareAppButton* shareButton() const { return m_share; }
    /// Null without `showsBrand`.
    [[nodiscard]] BrandShareButton* brandButton() const { return m_brand; }
    /// Null without the updater's state.
    [[nodiscard]] RestartToUpdateButton* restartButton() const { return m_restart; }
    /// The width of the row with the expanded share label, trailing padding and the spring's overshoot room
    /// included.
    [[nodiscard]] int reserveWidth() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void keepWidth();

    QHBoxLayout* m_row;
    QWidget* m_restartBox = nullptr;
    RestartToUpdateButton* m_restart = nullptr;
    BrandShareButton* m_brand = nullptr;
    ShareAppButton* m_share;
    int m_trailingPadding;
};

} // namespace hv
