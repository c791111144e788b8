/*
 * Builds a split button from two SegmentButtons in a row, with the outline drawn by a child widget
 * above them. The main segment runs the stored action, and the chevron builds a menu from the
 * MenuBuilder at each click and pops it up below the capsule. paintEvent draws the shared shadow
 * and the divider strip in the layout's 1-px gap. An event filter on both segments keeps the
 * outline child over their union whenever either one moves or resizes. Menu actions are queued on
 * the application object so they run after the menu has closed.
 */
#include "kit/SplitButton.h"

#include "kit/RaisedCapsule.h"
#include "kit/SegmentButton.h"
#include "look/Appearance.h"
#include "look/ElideText.h"
#include "look/Theme.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>

namespace {

constexpr int kHeight = 30;
constexpr int kChevronWidth = 30;
constexpr int kDivider = 1;
constexpr int kMenuGap = 4;

// The capsule's outline must lie over both segments, so it is drawn by a child above them.
class Outline : public QWidget {
public:
    // The outline lets clicks through to the segments beneath it and paints no background, so only
    // its stroke shows.
    explicit Outline(QWidget* parent) : QWidget(parent) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        RaisedCapsule::paintOutline(painter, QRectF(rect()), Appearance::currentIsDark());
    }
};

} // namespace

SplitButton::SplitButton(const QString& title, qreal minTitleWidth, std::function<void()> action,
                         MenuBuilder menu, QWidget* parent)
    : QWidget(parent), m_main(new SegmentButton({true, false}, this)),
      m_chevron(new SegmentButton({false, true}, this)), m_outline(new Outline(this)),
      m_action(std::move(action)), m_menu(std::move(menu)) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_main->setText(title);
    m_main->setTextPadding(12);
    m_main->setMinimumTextWidth(minTitleWidth);
    // The symbol at 11 px bold: its 16-unit drawing in a 13-px box, stroke 2.2 units (about 1.8 px).
    m_chevron->setGlyph(Glyph::ChevronDown, 13, 2.2);
    m_chevron->setFixedSize(kChevronWidth, kHeight);
    //: Accessible name of the split button's narrow part, which opens the menu of further actions.
    m_chevron->setAccessibleName(tr("More actions"));

    auto* row = new QHBoxLayout(this);
    // The layout margins reserve room for the shadow, which paintEvent draws outside the segments.
    row->setContentsMargins(RaisedCapsule::shadowMargins());
    row->setSpacing(0);
    row->addWidget(m_main);
    // This 1-px gap is where paintEvent fills the divider colour.
    row->addSpacing(kDivider);
    row->addWidget(m_chevron);
    // A fixed-size constraint makes the widget take the row's size hint, so a longer title grows
    // the button.
    row->setSizeConstraint(QLayout::SetFixedSize);

    // The filters let eventFilter reposition the outline when a segment moves or resizes.
    m_main->installEventFilter(this);
    m_chevron->installEventFilter(this);
    // Raising puts the outline above both segments, so its stroke crosses their fills.
    m_outline->raise();

    connect(m_main, &QAbstractButton::clicked, this, [this] {
        if (m_action) m_action();
    });
    connect(m_chevron, &QAbstractButton::clicked, this, [this] { popUpMenu(); });
}

SplitButton::~SplitButton() = default;

void SplitButton::setTitle(const QString& title) {
    m_main->setText(title);
    m_main->updateGeometry();
}

QRectF SplitButton::capsuleRect() const {
    const QRect main = m_main->geometry();
    const QRect chevron = m_chevron->geometry();
    // The union spans both segments and the divider gap between them.
    return QRectF(main.united(chevron));
}

QPoint SplitButton::menuPosition() const {
    const QRectF capsule = capsuleRect();
    // For a capsule whose bottom is at 36, the menu's top sits at 40.
    return {int(capsule.left()), int(capsule.bottom()) + kMenuGap};
}

QMenu* SplitButton::buildMenu(const std::vector<MenuEntry>& entries, QWidget* parent) {
    auto* menu = new QMenu(parent);
    for (const MenuEntry& entry : entries) {
        if (entry.kind == MenuEntry::Kind::Separator) {
            menu->addSeparator();
            continue;
        }
        QString shown = ElideText::middleOfPart(entry.title, entry.name, menu->font(), MenuEntry::nameRoom);
        // Doubling each "&" keeps QMenu from treating it as a mnemonic marker.
        shown.replace(QLatin1Char('&'), QLatin1String("&&"));
        QAction* item = menu->addAction(shown);
        item->setEnabled(entry.enabled);
        // Run after the menu is gone: the action may remove the row (and this button) it was chosen from.
        QObject::connect(item, &QAction::triggered, QCoreApplication::instance(), [action = entry.action] {
            // A queued call runs only after the current event is handled, once the menu is closed.
            if (action) QMetaObject::invokeMethod(QCoreApplication::instance(), action, Qt::QueuedConnection);
        });
    }
    return menu;
}

QMenu* SplitButton::popUpMenu() {
    // A hidden button opens nothing, and null tells the caller so.
    if (!isVisible()) return nullptr;
    // Without a builder, the menu opens empty.
    QMenu* menu = buildMenu(m_menu ? m_menu() : std::vector<MenuEntry>{}, this);
    // Each click builds a new menu, so deleting it on close keeps them from piling up as children.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(mapToGlobal(menuPosition()));
    return menu;
}

void SplitButton::paintEvent(QPaintEvent*) {
    const bool dark = Appearance::currentIsDark();
    QPainter painter(this);
    const QRectF capsule = capsuleRect();
    RaisedCapsule::paintShadow(painter, capsule, dark);
    // The divider strip between the segments; the segments paint their own fills.
    const QRect main = m_main->geometry();
    // QRect::right is left + width − 1, so adding 1 gives the first pixel after the main segment,
    // which is the layout's 1-px gap.
    painter.fillRect(QRect(main.right() + 1, main.top(), kDivider, main.height()),
                     Theme::segmentDivider.color(dark));
}

bool SplitButton::eventFilter(QObject* watched, QEvent* event) {
    if ((watched == m_main || watched == m_chevron) &&
        (event->type() == QEvent::Move || event->type() == QEvent::Resize))
        m_outline->setGeometry(capsuleRect().toRect());
    return QWidget::eventFilter(watched, event);
}
