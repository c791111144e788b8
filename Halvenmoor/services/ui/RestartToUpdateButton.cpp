/*
 * Keeps a PillButton hidden until the AppUpdaterState reports a ready update, then fades it in
 * with an appear tween. readyChanged runs once from the constructor and again on every
 * readyChanged signal: it refreshes the tooltip and size, and starts the tween only when the
 * button is not already shown or appearing. While the tween is between 0 and 1, paintEvent draws a
 * grabbed picture of the button, scaled and faded, and the real button shows only once the tween
 * reaches 1.
 */
#include "services/ui/RestartToUpdateButton.h"

#include "kit/PillButton.h"
#include "look/AppFont.h"
#include "look/Motion.h"
#include "look/Theme.h"
#include "look/Tween.h"
#include "services/AppUpdaterState.h"

#include <QPainter>

namespace hv {

RestartToUpdateButton::RestartToUpdateButton(AppUpdaterState& state, QWidget* parent)
    : QWidget(parent), m_state(&state),
      m_button(new PillButton(tr("Restart to Update"), PillButtonStyle{Theme::accent, 28, 12}, this)),
      m_appear(new Tween(0, this)) {
    m_button->setGlyph(Glyph::ArrowClockwise);
    m_button->setLabelFont(AppFont::font(12, QFont::DemiBold));
    m_button->move(0, 0);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(m_button, &QAbstractButton::clicked, this, [this] {
        // Does nothing once the state is gone, or when no update is ready or it has no installNow.
        if (m_state && m_state->ready() && m_state->ready()->installNow) m_state->ready()->installNow();
    });
    connect(m_appear, &Tween::valueChanged, this, [this] {
        // While it moves, this widget paints the button's picture scaled and faded; then the button itself.
        m_button->setVisible(m_appear->value() >= 1);
        update();
    });
    connect(&state, &AppUpdaterState::readyChanged, this, &RestartToUpdateButton::readyChanged);
    m_button->hide();
    setVisible(false);
    readyChanged();
}

QSize RestartToUpdateButton::sizeHint() const {
    return m_button->sizeHint();
}

void RestartToUpdateButton::readyChanged() {
    if (!m_state || !m_state->ready()) return;
    m_button->setToolTip(
        tr("Halvenmoor %1 is ready. Restart to install it now, or it installs when you quit.",
           "Tooltip on Restart to Update; placeholder is the new version, e.g. 1.0.2")
            .arg(m_state->ready()->version));
    m_button->resize(m_button->sizeHint());
    updateGeometry();
    // A repeated ready signal while the button is shown refreshes the tooltip and size without
    // replaying the appearance.
    if (isVisible() && m_appear->target() >= 1) return;
    setVisible(true);
    m_appear->animateTo(1, Tween::Eased{0.25, Motion::easeOut()});
    m_button->setVisible(m_appear->value() >= 1);
}

void RestartToUpdateButton::paintEvent(QPaintEvent*) {
    const double t = m_appear->value();
    if (t >= 1 || t <= 0) return;
    const QPixmap picture = m_button->grab();
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setOpacity(t);
    const QPointF centre = QRectF(rect()).center();
    // At t = 0.5 the picture is drawn at half opacity and 0.95 scale about the centre.
    const double scale = 0.9 + 0.1 * t;
    painter.translate(centre);
    painter.scale(scale, scale);
    painter.translate(-centre);
    painter.drawPixmap(0, 0, picture);
}

} // namespace hv
