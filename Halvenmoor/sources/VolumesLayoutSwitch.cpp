/*
 * A two-segment capsule that switches the model's volumes layout. Clicks and keys write through
 * AppModel::setVolumesLayout, and the model's change signal, not the input itself, moves the thumb
 * tween and announces the new selection, so a change made elsewhere moves the switch too. A second
 * tween fades the whole widget and hides it once a fade-out ends. The model is held through a
 * QPointer, and the handlers that use it do nothing or fall back once it is gone.
 */
#include "sources/VolumesLayoutSwitch.h"

#include "kit/AccessibleItems.h"
#include "kit/FocusRing.h"
#include "kit/PaintedSymbols.h"
#include "look/Appearance.h"
#include "look/ContinuousRect.h"
#include "look/Motion.h"
#include "look/Shadow.h"
#include "look/Theme.h"
#include "look/Tween.h"

#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
#include <cmath>

namespace hv {

namespace {

constexpr double fadeSeconds = 0.2;

// Grid sits at thumb place 0 and list at 1; paintEvent measures each segment's selection against
// these places.
double placeOf(AppModel::VolumesLayout layout) {
    return layout == AppModel::VolumesLayout::list ? 1 : 0;
}

QString tipOf(AppModel::VolumesLayout layout) {
    return layout == AppModel::VolumesLayout::grid ? VolumesLayoutSwitch::tr("Show as grid", "Volumes page layout switch")
                                                   : VolumesLayoutSwitch::tr("Show as list", "Volumes page layout switch");
}

} // namespace

VolumesLayoutSwitch::VolumesLayoutSwitch(AppModel& model, QWidget* parent)
    : QWidget(parent), m_model(&model), m_presence(new Tween(1, this)),
      m_thumb(new Tween(placeOf(model.volumesLayout()), this)) {
    setFixedSize(sizeHint());
    // Reached by Tab only; a click does not take focus.
    setFocusPolicy(Qt::TabFocus);
    //: Accessible name of the sources page's switch between tiles and a list
    setAccessibleName(tr("Layout"));
    connect(&model, &AppModel::volumesLayoutChanged, this, [this] {
        if (!m_model) return;
        m_thumb->animateTo(placeOf(m_model->volumesLayout()), Tween::Eased{fadeSeconds, Motion::easeInOut()});
        // The layout's numeric value serves as the item id, matching the ids accessibleItems hands
        // out.
        AccessibleItems::selectionMoved(*this, uint64_t(m_model->volumesLayout()));
    });
    connect(m_thumb, &Tween::valueChanged, this, qOverload<>(&QWidget::update));
    connect(m_presence, &Tween::valueChanged, this, [this] {
        // Hides only when both value and target are 0, so a fade-in that starts from 0 is not cut
        // short.
        if (m_presence->value() <= 0 && m_presence->target() <= 0) hide();
        update();
    });
}

VolumesLayoutSwitch::~VolumesLayoutSwitch() = default;

void VolumesLayoutSwitch::setPresent(bool present, bool animated) {
    // Shown before fading in, so the fade can be seen.
    if (present) show();
    if (animated)
        m_presence->animateTo(present ? 1 : 0, Tween::Eased{fadeSeconds, Motion::easeInOut()});
    else
        m_presence->jumpTo(present ? 1 : 0);
    // A switch already at 0 hides at once; an animated fade-out is hidden later by the presence
    // handler.
    if (!present && m_presence->value() <= 0) hide();
}

double VolumesLayoutSwitch::presence() const {
    // A hidden switch reports 0 whatever the tween still holds.
    return isHidden() ? 0 : m_presence->value();
}

double VolumesLayoutSwitch::thumbPlace() const {
    return m_thumb->value();
}

QRectF VolumesLayoutSwitch::segmentRect(AppModel::VolumesLayout layout) {
    // A margin of 3, then 34-wide segments with a gap of 2: grid at x 3, list at x 39, both at y
    // 3, filling the 76 × 30 of sizeHint.
    return {layout == AppModel::VolumesLayout::grid ? 3.0 : 3.0 + 34 + 2, 3, 34, 24};
}

void VolumesLayoutSwitch::paintEvent(QPaintEvent*) {
    const bool dark = Appearance::currentIsDark();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(m_presence->value());
    const QRectF track(rect());
    painter.fillPath(ContinuousRect::capsule(track), Theme::switchTrack.color(dark));
    painter.setPen(QPen(Theme::hairline.color(dark), 1));
    painter.drawPath(ContinuousRect::capsule(track.adjusted(0.5, 0.5, -0.5, -0.5)));
    const double opacity = painter.opacity();
    for (const auto layout : {AppModel::VolumesLayout::grid, AppModel::VolumesLayout::list}) {
        const QRectF seg = segmentRect(layout);
        // How much this segment is the chosen one: the thumb fades from one segment to the other.
        const double selected = 1 - std::abs(m_thumb->value() - placeOf(layout));
        if (selected > 0) {
            // The thumb and its shadow fade by presence times selection; the presence opacity is
            // restored before the symbol.
            painter.setOpacity(opacity * selected);
            SrgbColor shadow = Theme::shadow.resolved(dark);
            shadow.alpha *= 0.6;
            Shadow{shadow, 2, 0, 1}.paint(painter, seg, seg.height() / 2);
            painter.fillPath(ContinuousRect::capsule(seg), Theme::switchThumb.color(dark));
            painter.setOpacity(opacity);
        }
        // The symbol's colour blends from secondary to primary text by the same share.
        const QColor c =
            Theme::secondaryText.resolved(dark).mixed(Theme::primaryText.resolved(dark), selected).toQColor();
        const QRectF symbol(seg.center().x() - 6.5, seg.center().y() - 6.5, 13, 13);
        if (layout == AppModel::VolumesLayout::grid)
            PaintedSymbols::paintGrid(painter, symbol, c);
        else
            PaintedSymbols::paintList(painter, symbol, c);
    }
    painter.setOpacity(opacity);
    if (FocusRing::isShown(*this)) FocusRing::paint(painter, track, track.height() / 2, dark);
}

uint64_t VolumesLayoutSwitch::accessibleItemsVersion() const {
    // The layout value doubles as the version, so it changes whenever the selection does; it is 0
    // once the model is gone.
    return m_model ? uint64_t(m_model->volumesLayout()) : 0;
}

std::vector<AccessibleItemSource::Item> VolumesLayoutSwitch::accessibleItems() const {
    std::vector<Item> items;
    for (const auto layout : {AppModel::VolumesLayout::grid, AppModel::VolumesLayout::list})
        items.push_back({uint64_t(layout), tipOf(layout), segmentRect(layout).toAlignedRect(),
                         m_model && m_model->volumesLayout() == layout});
    return items;
}

void VolumesLayoutSwitch::keyPressEvent(QKeyEvent* event) {
    // A key with any modifier other than the keypad's, or any key once the model is gone, is left
    // to QWidget.
    if (!m_model || (event->modifiers() & ~Qt::KeypadModifier)) return QWidget::keyPressEvent(event);
    using Layout = AppModel::VolumesLayout;
    switch (event->key()) {
    case Qt::Key_Left:
        // Sets the layout even when it is already chosen.
        m_model->setVolumesLayout(Layout::grid);
        break;
    case Qt::Key_Right:
        m_model->setVolumesLayout(Layout::list);
        break;
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Space, Return and Enter choose whichever layout is not current.
        m_model->setVolumesLayout(m_model->volumesLayout() == Layout::grid ? Layout::list : Layout::grid);
        break;
    default:
        return QWidget::keyPressEvent(event);
    }
    event->accept();
}

void VolumesLayoutSwitch::mouseReleaseEvent(QMouseEvent* event) {
    // Only a left-button release counts; one in the gap or the margins changes nothing.
    if (event->button() != Qt::LeftButton || !m_model) return;
    for (const auto layout : {AppModel::VolumesLayout::grid, AppModel::VolumesLayout::list})
        if (segmentRect(layout).contains(event->position())) {
            m_model->setVolumesLayout(layout);
            return;
        }
}

bool VolumesLayoutSwitch::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        // Any point outside the grid segment, margins and gap included, gets the list tip.
        const bool grid = segmentRect(AppModel::VolumesLayout::grid).contains(help->pos());
        QToolTip::showText(help->globalPos(),
                           tipOf(grid ? AppModel::VolumesLayout::grid : AppModel::VolumesLayout::list), this);
        // Returning true marks the tool tip event as handled here.
        return true;
    }
    return QWidget::event(event);
}

} // namespace hv
