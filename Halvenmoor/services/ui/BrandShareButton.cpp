/*
 * Draws a fixed-size capsule button with a BrandMark child on the left and a down chevron on the
 * right, and opens or closes a SharePopover for the app's SharePanel below it. The same padding
 * constants feed sizeHint, resizeEvent and paintEvent, so the mark, the chevron and the capsule
 * line up. m_popup holds the only open-or-closed state: toggle sets it, the pop-up's closed signal
 * clears it, and paintEvent reads it through isPresented so the capsule stays filled while the
 * pop-up is open.
 */
#include "services/ui/BrandShareButton.h"

#include "kit/BrandMark.h"
#include "kit/FocusRing.h"
#include "kit/Glyph.h"
#include "look/Appearance.h"
#include "look/ContinuousRect.h"
#include "look/Theme.h"
#include "services/ShareContent.h"
#include "services/ui/SharePanel.h"
#include "services/ui/SharePopover.h"

#include <QPainter>

namespace hv {

namespace {

constexpr int padX = 9;
constexpr int padY = 5;
constexpr int spacing = 6;
constexpr int chevron = 9;

} // namespace

BrandShareButton::BrandShareButton(Preferences& preferences, QWidget* parent)
    : QAbstractButton(parent), m_preferences(preferences), m_mark(new BrandMark(this)) {
    m_hover = new HoverFade(this, 0);
    //: Tooltip of the toolbar share buttons
    setToolTip(tr("Share Halvenmoor"));
    // Named as it reads on screen, so that it is not taken for the Share button beside it.
    setAccessibleName(QStringLiteral("Halvenmoor"));
    setAccessibleDescription(toolTip());
    // Tab reaches it; a click leaves the keyboard focus where it was.
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Presses over the mark reach this button instead of stopping at the child.
    m_mark->setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(this, &QAbstractButton::clicked, this, &BrandShareButton::toggle);
}

BrandShareButton::~BrandShareButton() {
    delete m_popup;
}

QSize BrandShareButton::sizeHint() const {
    const QSize mark = m_mark->sizeHint();
    // With a 60 by 16 mark, the width is 9 + 60 + 6 + 9 + 9 = 93 and the height is 5 + max(16, 9)
    // + 5 = 26.
    return {padX + mark.width() + spacing + chevron + padX, padY + std::max(mark.height(), chevron) + padY};
}

void BrandShareButton::resizeEvent(QResizeEvent* event) {
    QAbstractButton::resizeEvent(event);
    const QSize mark = m_mark->sizeHint();
    m_mark->setGeometry(padX, (height() - mark.height()) / 2, mark.width(), mark.height());
}

bool BrandShareButton::hitButton(const QPoint& pos) const {
    // Presses in the corners outside the rounded ends do not count as clicks.
    return ContinuousRect::capsule(QRectF(rect())).contains(pos);
}

void BrandShareButton::toggle() {
    if (m_popup) {
        m_popup->close();
        return;
    }
    auto* popup = new SharePopover(new SharePanel(ShareContent::app(), false, m_preferences), this);
    // The connection is made before popUp, so no close is missed; this lambda is the only place
    // m_popup goes back to null, and the repaint drops the fill.
    connect(popup, &SharePopover::closed, this, [this] {
        m_popup = nullptr;
        update();
    });
    m_popup = popup;
    popup->popUp();
    update();
}

void BrandShareButton::paintEvent(QPaintEvent*) {
    const bool dark = Appearance::currentIsDark();
    const bool lit = m_hover->isHovered() || isPresented();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (lit) p.fillPath(ContinuousRect::capsule(QRectF(rect())), Theme::rowHover.color(dark));
    // QRect::right() stops one pixel short of the mark's far edge, hence the + 1; at a height of
    // 26 the chevron's top is (26 - 9) / 2 + 1 = 9.5.
    const QRectF glyph(m_mark->geometry().right() + 1 + spacing, (height() - chevron) / 2.0 + 1, chevron,
                       chevron);
    Glyphs::paint(p, Glyph::ChevronDown, glyph, (lit ? Theme::primaryText : Theme::secondaryText).color(dark),
                  2);
    FocusRing::paintIfShown(*this, p, QRectF(rect()), height() / 2.0);
}

} // namespace hv
