/*
 * Paints one Waste bin row and turns pointer, keyboard and menu input on it into uncollect
 * requests, drags and reveals. Painting lays out, from left to right, the colour dot, the name
 * elided in the middle, the size, and a remove button drawn only while the row is lit by hover or
 * focus. A left press records where it landed and whether it hit the button. A move past the drag
 * distance starts a drag, and a release on the button completes a click. Every way of taking the
 * item out reaches the model's uncollect through a queued or guarded call, because uncollecting
 * makes the list delete this row. CollectedList reuses rows by item id and hands them newer copies
 * through setItem.
 */
#include "report/ui/CollectedRow.h"

#include "base/ByteSize.h"
#include "kit/AccessibleRoles.h"
#include "kit/FocusRing.h"
#include "kit/SplitButton.h"
#include "look/AppFont.h"
#include "look/Appearance.h"
#include "look/ContinuousRect.h"
#include "look/ElideText.h"
#include "look/MenuEntry.h"
#include "look/TabularText.h"
#include "look/Theme.h"
#include "model/DisplayText.h"
#include "platform/FileManagerActions.h"
#include "report/CollectorLook.h"
#include "report/DragPayload.h"
#include "report/ui/ItemMenu.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QToolTip>

namespace {

constexpr qreal kPadding = 8;
// The dot is centred in a 22-wide slot after the 8 padding, so its centre is at x = 8 + 11 = 19
// and the name starts at x = 30.
constexpr qreal kDotSlot = 22;
constexpr qreal kDot = 8;
constexpr qreal kMinGap = 12;
constexpr qreal kButton = 14;
constexpr qreal kButtonGap = 8;

QString sizeText(uint64_t bytes) {
    return QString::fromStdString(hv::ByteSize::parts(bytes, hv::ByteSize::defaultBase()).joined());
}

// QToolTip takes text that merely looks like markup for rich text; a file name never is.
QString plainToolTip(const QString& text) {
    // Wrapping the text in a paragraph makes Qt always treat it as rich text. Escaping makes
    // characters like < and & in a name show literally, and pre-wrap keeps runs of spaces.
    return QStringLiteral("<p style='white-space:pre-wrap'>") + text.toHtmlEscaped() + QStringLiteral("</p>");
}

} // namespace

CollectedRow::CollectedRow(hv::ReportModel& report, hv::ReportModel::CollectedItem item,
                           std::shared_ptr<hv::FileManagerActions> fileManager, QWidget* parent)
    : QWidget(parent), m_report(report), m_item(std::move(item)), m_fileManager(std::move(fileManager)) {
    // The fixed height matches the step CollectedList uses to place rows, so each row fills its
    // slot exactly.
    setFixedHeight(height);
    // Tracking lets mouseMoveEvent update the hover without a button held.
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover);
    // Tab reaches it; a click leaves the keyboard focus where it was.
    setFocusPolicy(Qt::TabFocus);
    AccessibleRoles::set(*this, QAccessible::ListItem);
    describe();
}

void CollectedRow::setItem(hv::ReportModel::CollectedItem item) {
    // CollectedList calls setItem on each kept row every time it places rows, so an unchanged item
    // skips the accessible texts and the repaint.
    if (item == m_item) return;
    m_item = std::move(item);
    describe();
    update();
}

void CollectedRow::describe() {
    setAccessibleName(hv::ReportModel::sizeReading(m_item.name, m_item.size));
    setAccessibleDescription(hv::CollectorLook::rowTooltip(m_item));
}

void CollectedRow::setHovered(bool hovered) {
    if (m_hovered == hovered) return;
    m_hovered = hovered;
    update();
}

QRectF CollectedRow::removeButtonRect() const {
    // For example, a row 300 wide gets the button at x = 300 − 8 − 14 = 278, y = (26 − 14) / 2 =
    // 6.
    return {width() - kPadding - kButton, (height - kButton) / 2.0, kButton, kButton};
}

QString CollectedRow::toolTipAt(QPointF at) const {
    // The 2-px margin gives an 18 × 18 target, the same one the press and release tests use.
    if (removeButtonRect().adjusted(-2, -2, 2, 2).contains(at))
        return tr("Take out of the Waste bin", "Tooltip of a Waste bin row's remove button");
    return hv::CollectorLook::rowTooltip(m_item);
}

void CollectedRow::paintEvent(QPaintEvent*) {
    const bool dark = Appearance::currentIsDark();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF row = rect();
    // The keyboard's row shows as the pointer's does, with its ring.
    const bool lit = m_hovered || hasFocus();
    if (lit) painter.fillPath(ContinuousRect::path(row, 8), Theme::rowHover.color(dark));
    FocusRing::paintIfShown(*this, painter, row, 8);

    const qreal mid = row.height() / 2;
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_item.color.color(dark));
    painter.drawEllipse(QPointF(kPadding + kDotSlot / 2, mid), kDot / 2, kDot / 2);

    const QFont font = AppFont::font(13);
    const QString size = sizeText(m_item.size);
    const qreal sizeWidth = TabularText::width(size, font);
    const QRectF button = removeButtonRect();
    // The size's right edge sits 8 left of the button whether or not the button is drawn, so the
    // text does not shift on hover.
    const qreal sizeRight = button.left() - kButtonGap;
    painter.setPen(Theme::primaryText.color(dark));
    TabularText::draw(painter, QRectF(sizeRight - sizeWidth, 0, sizeWidth, row.height()),
                      Qt::AlignRight | Qt::AlignVCenter, size, font);

    const qreal nameLeft = kPadding + kDotSlot;
    // Continuing the example with a size 50 wide: 270 − 50 − 12 − 30 leaves 178 for the name. On a
    // row too narrow, this clamps to 0 rather than going negative.
    const qreal nameWidth = std::max<qreal>(0, sizeRight - sizeWidth - kMinGap - nameLeft);
    painter.setFont(font);
    painter.setPen(hv::CollectorLook::rowNameColor(m_item).color(dark));
    const QString name = ElideText::middle(m_item.name, font, nameWidth);
    painter.drawText(QRectF(nameLeft, 0, nameWidth, row.height()),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, name);

    if (lit) {
        // The filled circle with a cross cut out of it.
        painter.setPen(Qt::NoPen);
        painter.setBrush(Theme::secondaryText.color(dark));
        const QRectF disc = button.adjusted(1, 1, -1, -1);
        QPainterPath shape;
        shape.addEllipse(disc);
        QPainterPath cross;
        const QPointF c = disc.center();
        // The disc is 12 across after the 1-px inset, so each arm reaches 2.4 from the centre.
        const qreal arm = disc.width() * 0.2;
        QPen crossPen(Qt::black, 1.6, Qt::SolidLine, Qt::RoundCap);
        QPainterPathStroker stroker(crossPen);
        QPainterPath lines;
        lines.moveTo(c + QPointF(-arm, -arm));
        lines.lineTo(c + QPointF(arm, arm));
        lines.moveTo(c + QPointF(arm, -arm));
        lines.lineTo(c + QPointF(-arm, arm));
        // The stroker turns the two lines into a 1.6-wide outline with round caps, and subtracting
        // it cuts the cross out as a hole. Only the pen's width and cap matter here, not its
        // colour.
        painter.drawPath(shape.subtracted(stroker.createStroke(lines)));
    }
}

void CollectedRow::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    setHovered(true);
}

void CollectedRow::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    setHovered(false);
}

void CollectedRow::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    m_pressAt = event->position().toPoint();
    // Only a press that began on the button can end in a take-out click.
    m_pressOnButton = removeButtonRect().adjusted(-2, -2, 2, 2).contains(event->position());
}

void CollectedRow::mouseMoveEvent(QMouseEvent* event) {
    setHovered(rect().contains(event->position().toPoint()));
    // A move without a recorded left press, or with the left button already up, only updates the
    // hover.
    if (!m_pressAt || !(event->buttons() & Qt::LeftButton)) return;
    if ((event->position().toPoint() - *m_pressAt).manhattanLength() < QApplication::startDragDistance())
        return;
    const QPoint pressedAt = *m_pressAt;
    // Clearing the press before the drag runs means the drag starts once, and a later release is
    // not taken as a click.
    m_pressAt.reset();
    startDrag(pressedAt);
}

void CollectedRow::mouseReleaseEvent(QMouseEvent* event) {
    // Both the press and the release must be on the button. A press elsewhere that is released
    // over the button does nothing.
    const bool click = m_pressAt && m_pressOnButton && event->button() == Qt::LeftButton &&
                       removeButtonRect().adjusted(-2, -2, 2, 2).contains(event->position());
    m_pressAt.reset();
    if (click) takeOut();
}

std::unique_ptr<QMimeData> CollectedRow::dragData() const {
    return hv::DragPayload::write(hv::DragPayload::Kind::uncollect, m_report, m_item.id);
}

void CollectedRow::startDrag(QPoint pressedAt) {
    // The row's own picture follows the pointer, grabbed before the drag hides the hover.
    const QPixmap picture = grab();
    auto* drag = new QDrag(this);
    drag->setMimeData(dragData().release());
    drag->setPixmap(picture);
    drag->setHotSpot(pressedAt);
    drag->exec(Qt::MoveAction | Qt::CopyAction, Qt::MoveAction);
}

void CollectedRow::takeOut() {
    // The keyboard goes on to the next stop before this row goes.
    if (hasFocus()) focusNextPrevChild(true);
    // Later: uncollecting removes this row.
    QMetaObject::invokeMethod(
        &m_report,
        [report = QPointer<hv::ReportModel>(&m_report), id = m_item.id] {
            if (report) report->uncollect(id);
        },
        Qt::QueuedConnection);
}

std::vector<std::pair<QString, std::function<void()>>> CollectedRow::menuEntries() {
    // The actions capture copies rather than this row, since the row may be deleted before the
    // menu action runs.
    const QPointer<hv::ReportModel> report(&m_report);
    const hv::NodeRef id = m_item.id;
    const std::string path = m_item.path;
    std::shared_ptr<hv::FileManagerActions> fileManager = m_fileManager;
    return {
        // The name cut in its middle, as the chart's menu does: a long one would make the menu a screen wide.
        {tr("Take “%1” out of the Waste bin", "Waste bin row menu; placeholder is the item's name")
             .arg(hv::DisplayText::isolated(
                 ElideText::middle(m_item.name, QApplication::font("QMenu"), hv::ItemMenu::nameRoom))),
         [report, id] {
             if (report) report->uncollect(id);
         }},
        {tr("Show in File Manager", "Waste bin row menu: reveal the item"),
         [fileManager, path] {
             if (fileManager) fileManager->showItems({path});
         }},
    };
}

void CollectedRow::contextMenuEvent(QContextMenuEvent* event) {
    std::vector<MenuEntry> entries;
    for (auto& [title, action] : menuEntries())
        entries.push_back(MenuEntry::item(title, true, std::move(action)));
    QMenu* menu = SplitButton::buildMenu(entries, this);
    // Deleting the menu on close frees the menu that each opening builds.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // The menu key opens it at the row.
    menu->popup(event->reason() == QContextMenuEvent::Keyboard ? mapToGlobal(rect().center()) : event->globalPos());
}

void CollectedRow::keyPressEvent(QKeyEvent* event) {
    if ((event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace) &&
        !(event->modifiers() & ~Qt::KeypadModifier)) {
        takeOut();
        return event->accept();
    }
    QWidget::keyPressEvent(event);
}

bool CollectedRow::event(QEvent* event) {
    // Delete and Backspace take the row out; the page's Backspace (zoom out) waits.
    if (event->type() == QEvent::ShortcutOverride) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() == Qt::Key_Delete || key->key() == Qt::Key_Backspace) &&
            !(key->modifiers() & ~Qt::KeypadModifier)) {
            // Accepting the override makes Qt deliver the key to keyPressEvent here instead of
            // firing a shortcut that uses it.
            event->accept();
            return true;
        }
    }
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        // Returning true keeps QWidget from showing its own tooltip over this one.
        QToolTip::showText(help->globalPos(), plainToolTip(toolTipAt(help->pos())), this);
        return true;
    }
    return QWidget::event(event);
}
