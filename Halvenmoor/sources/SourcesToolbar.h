#pragma once

#include <QWidget>

namespace hv {

class AppModel;
class BrandShareButton;
class ShareToolbarCluster;

/// The sources page's toolbar items, filling its top strip: the brand button in the centre and the share
/// cluster (restart button and share button, no second brand button) at the trailing end with 12 of
/// padding. Made afresh with the page, so its buttons start closed. The model must outlive it.
class SourcesToolbar final : public QWidget {
    Q_OBJECT
public:
    explicit SourcesToolbar(AppModel& model, QWidget* parent = nullptr);

    [[nodiscard]] BrandShareButton* brandButton() const { return m_brand; }
    [[nodiscard]] ShareToolbarCluster* cluster() const { return m_cluster; }
    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    void place();

    BrandShareButton* m_brand;
    ShareToolbarCluster* m_cluster;
};

} // namespace hv
