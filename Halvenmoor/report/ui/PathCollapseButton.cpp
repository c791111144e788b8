#include "report/ui/PathCollapseButton.h"

#include "kit/ToolbarCapsule.h"
#include "look/AppFont.h"
#include "look/Appearance.h"
#include "look/Theme.h"

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <cmath>

namespace hv {

namespace {
constexpr int kHeight = 20;
constexpr int kMenuGap = 4;

QFont labelFont() {
    return AppFont::font(13, QFont::DemiBold);
}
QString labelText() {
    return QCoreApplication::translate("PathBar", "…");
}
// A menu item's text takes "&" as its mnemonic marker; a name's own "&" is doubled to show as it is.
QString menuText(QString title) {
    return title.replace(QLatin1Char('&'), QStringLiteral("&&"));
}
} // namespace

PathCollapseButton::PathCollapseButton(std::function<void(NodeRef)> onChoose, QWidget* parent)
    : QAbstractButton(parent), m_onChoose(std::move(onChoose)) {
    // Tab reaches it (the path bar draws its ring); a click leaves the keyboard focus where it was.
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(QCoreApplication::translate(
        "PathBar", "Folders above", "Accessible name of the path bar's … button, which lists the folders left out"));
    connect(this, &QAbstractButton::clicked, this, &PathCollapseButton::showMenu);
}

void PathCollapseButton::setEntries(std::vector<PathBarContent::Crumb> entries) {
    m_entries = std::move(entries);
}

int PathCollapseButton::idealWidth() {
    return int(std::ceil(QFontMetricsF(labelFont()).horizontalAdvance(labelText())));
}

QSize PathCollapseButton::sizeHint() const {
    return {idealWidth(), kHeight};
}

QMenu* PathCollapseButton::makeMenu(QWidget* parent) const {
    auto* menu = new QMenu(parent);
    for (const PathBarContent::Crumb& entry : m_entries) {
        QAction* action = menu->addAction(menuText(entry.title));
        const std::optional<NodeRef> node = entry.node;
        QPointer<const PathCollapseButton> self(this);
        connect(action, &QAction::triggered, menu, [self, node] {
            if (self && node && self->m_onChoose) self->m_onChoose(*node);
        });
    }
    return menu;
}

void PathCollapseButton::showMenu() {
    QMenu* menu = makeMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // Below the bar's capsule, which is centred on the button; right to left it hangs from the button's
    // right edge.
    const int capsuleBottom = int(height() / 2.0 + ToolbarCapsule::kHeight / 2);
    const int x = layoutDirection() == Qt::RightToLeft ? width() - menu->sizeHint().width() : 0;
    menu->popup(mapToGlobal(QPoint(x, capsuleBottom + kMenuGap)));
}

void PathCollapseButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setFont(labelFont());
    painter.setPen(Theme::secondaryText.color(Appearance::currentIsDark()));
    painter.drawText(QRectF(rect()), Qt::AlignCenter | Qt::TextSingleLine, labelText());
}

} // namespace hv
