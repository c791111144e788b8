#include "sources/SourcesToolbar.h"

#include "model/AppModel.h"
#include "services/ui/BrandShareButton.h"
#include "services/ui/ShareToolbarCluster.h"

#include <QResizeEvent>
#include <algorithm>

namespace hv {

SourcesToolbar::SourcesToolbar(AppModel& model, QWidget* parent)
    : QWidget(parent), m_brand(new BrandShareButton(*model.services().preferences, this)),
      m_cluster(new ShareToolbarCluster(model, false, 12, this)) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize SourcesToolbar::sizeHint() const {
    return minimumSizeHint();
}

QSize SourcesToolbar::minimumSizeHint() const {
    // The brand stays centred: the cluster's width is kept free on both sides of it.
    const QSize brand = m_brand->sizeHint();
    return {brand.width() + 2 * (m_cluster->reserveWidth() + 8),
            std::max(brand.height(), m_cluster->minimumHeight())};
}

void SourcesToolbar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    place();
}

bool SourcesToolbar::event(QEvent* event) {
    // The cluster widens when an update becomes ready.
    if (event->type() == QEvent::LayoutRequest) place();
    return QWidget::event(event);
}

void SourcesToolbar::place() {
    const QSize brand = m_brand->sizeHint();
    m_brand->setGeometry((width() - brand.width()) / 2, (height() - brand.height()) / 2, brand.width(),
                         brand.height());
    // The cluster keeps one width (see ShareToolbarCluster), so its trailing edge never moves.
    const int clusterWidth = m_cluster->reserveWidth();
    const int clusterHeight = m_cluster->minimumHeight();
    m_cluster->setGeometry(width() - clusterWidth, (height() - clusterHeight) / 2, clusterWidth,
                           clusterHeight);
}

} // namespace hv
