#include "services/ui/ShareToolbarCluster.h"

#include "services/AppUpdaterState.h"
#include "services/ShareContent.h"
#include "services/ui/BrandShareButton.h"
#include "services/ui/RestartToUpdateButton.h"
#include "services/ui/ShareAppButton.h"

#include <QHBoxLayout>

namespace hv {

namespace {

constexpr int spacing = 10;

} // namespace

ShareToolbarCluster::ShareToolbarCluster(bool showsBrand, int trailingPadding, ShareToolbarServices services,
                                         QWidget* parent)
    : QWidget(parent), m_row(new QHBoxLayout(this)), m_trailingPadding(trailingPadding) {
    m_row->setContentsMargins(0, 0, trailingPadding, 0);
    m_row->setSpacing(spacing);
    // The slack left of the items is where the expanded label grows into.
    m_row->addStretch(1);
    if (services.updates) {
        m_restart = new RestartToUpdateButton(*services.updates, this);
        m_row->addWidget(m_restart, 0, Qt::AlignVCenter);
        // Connected after the button's own handler, so its visibility is current when the width is kept.
        connect(services.updates, &AppUpdaterState::readyChanged, this, &ShareToolbarCluster::keepWidth);
    }
    if (showsBrand) {
        m_brand = new BrandShareButton(services.preferences, this);
        m_row->addWidget(m_brand, 0, Qt::AlignVCenter);
    }
    m_share = new ShareAppButton(ShareContent::app(), services.nudge, services.scheduler,
                                 services.environment, services.preferences, this);
    m_row->addWidget(m_share, 0, Qt::AlignVCenter);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    keepWidth();
}

ShareToolbarCluster::ShareToolbarCluster(AppModel& model, bool showsBrand, int trailingPadding,
                                         QWidget* parent)
    : ShareToolbarCluster(showsBrand, trailingPadding, ShareToolbarServices::forModel(model), parent) {}

int ShareToolbarCluster::reserveWidth() const {
    int width = m_trailingPadding + ShareAppButton::expandedWidth();
    // Hidden while no update is ready: it takes no room then, in either row.
    if (m_restart && !m_restart->isHidden()) width += m_restart->sizeHint().width() + spacing;
    if (m_brand) width += m_brand->sizeHint().width() + spacing;
    return width;
}

void ShareToolbarCluster::keepWidth() {
    setFixedWidth(reserveWidth());
}

} // namespace hv
