#include "services/ui/ShareToolbarCluster.h"

#include "kit/RaisedCapsule.h"
#include "kit/TopStrip.h"
#include "look/Appearance.h"
#include "look/Shadow.h"
#include "look/Theme.h"
#include "services/AppUpdaterState.h"
#include "services/ShareContent.h"
#include "services/ui/BrandShareButton.h"
#include "services/ui/RestartToUpdateButton.h"
#include "services/ui/ShareAppButton.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>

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
        // The pill's shadow room is deeper below than above; a box lowers it so the capsules line up.
        m_restartBox = new QWidget(this);
        auto* box = new QVBoxLayout(m_restartBox);
        const QMargins room = RaisedCapsule::shadowMargins();
        box->setContentsMargins(0, room.bottom() - room.top(), 0, 0);
        m_restart = new RestartToUpdateButton(*services.updates, m_restartBox);
        box->addWidget(m_restart);
        m_row->addWidget(m_restartBox, 0, Qt::AlignVCenter);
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
    // The share button's shadow and glow reach past its bounds; they are painted here, behind it, so the
    // cluster is as tall as the strip to leave them room.
    connect(m_share, &ShareAppButton::expansionChanged, this, qOverload<>(&QWidget::update));
    setFixedHeight(TopStrip::kHeight);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    keepWidth();
}

ShareToolbarCluster::ShareToolbarCluster(AppModel& model, bool showsBrand, int trailingPadding,
                                         QWidget* parent)
    : ShareToolbarCluster(showsBrand, trailingPadding, ShareToolbarServices::forModel(model), parent) {}

int ShareToolbarCluster::reserveWidth() const {
    int width = m_trailingPadding + ShareAppButton::expandedWidth() + ShareAppButton::overshootRoom();
    // Hidden while no update is ready: it takes no room then, in either row.
    if (m_restart && !m_restart->isHidden()) width += m_restart->sizeHint().width() + spacing;
    if (m_brand) width += m_brand->sizeHint().width() + spacing;
    return width;
}

void ShareToolbarCluster::paintEvent(QPaintEvent*) {
    const bool dark = Appearance::currentIsDark();
    // Expanded: an accent glow in both schemes; collapsed: a soft drop shadow in the light scheme only. Along
    // the springs one fades into the other (by the painter's opacity: the blurred images stay cached).
    const double expanded = std::clamp(m_share->expansion(), 0.0, 1.0);
    const QRectF capsule = QRectF(m_share->geometry()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainter p(this);
    if (!dark && expanded < 1) {
        p.setOpacity(1 - expanded);
        Shadow{Theme::shadow.resolved(dark), 5, 0, 2}.paint(p, capsule, capsule.height() / 2);
    }
    if (expanded > 0) {
        p.setOpacity(expanded);
        Shadow{Theme::accent.resolved(dark).withOpacityScaled(0.55), 12, 0, 0}.paint(p, capsule,
                                                                                     capsule.height() / 2);
    }
}

void ShareToolbarCluster::keepWidth() {
    if (m_restartBox) m_restartBox->setVisible(!m_restart->isHidden());
    setFixedWidth(reserveWidth());
}

} // namespace hv
