#include "report/ui/CollectorView.h"

#include "chart/SunburstView.h"
#include "kit/PillButton.h"
#include "kit/RaisedCapsule.h"
#include "look/AppFont.h"
#include "look/Appearance.h"
#include "look/ContinuousRect.h"
#include "look/Motion.h"
#include "look/Theme.h"
#include "look/Tween.h"
#include "model/AppModel.h"
#include "platform/Environment.h"
#include "report/DragPayload.h"
#include "report/ReportModel.h"
#include "report/ui/CollectedList.h"
#include "report/ui/DragChip.h"
#include "report/ui/ReportView.h"
#include "report/ui/RunText.h"
#include "report/ui/WasteBinBadge.h"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QMimeData>
#include <QPainter>
#include <QToolTip>
#include <QVBoxLayout>
#include <cmath>

namespace {

constexpr const char* kHoldOpen = "HV_COLLECTOR_EXPANDED";

// The 1-px line under the list, inset 16 px left and right.
class ListSeparator : public QWidget {
public:
    explicit ListSeparator(QWidget* parent) : QWidget(parent) { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect().adjusted(16, 0, -16, 0), Theme::separator.color(Appearance::currentIsDark()));
    }
};

// The label gets at least 44 px, centred.
PillButton* makeButton(const QString& title, PillButtonStyle style, QWidget* parent) {
    auto* button = new PillButton(title, style, parent);
    const QMargins shadow = RaisedCapsule::shadowMargins();
    const int least = int(std::ceil(44 + 2 * style.horizontalPadding)) + shadow.left() + shadow.right();
    button->setFixedWidth(std::max(button->sizeHint().width(), least));
    return button;
}

} // namespace

CollectorView::CollectorView(hv::ReportModel& report, std::shared_ptr<const hv::Environment> environment,
                             std::shared_ptr<hv::FileManagerActions> fileManager, QWidget* parent)
    : GlassCard(cornerRadius, false, parent), m_report(report), m_environment(std::move(environment)),
      m_fileManager(std::move(fileManager)), m_unfold(new Tween(0, this)) {
    setAcceptDrops(true);
    setAttribute(Qt::WA_Hover);
    m_hovered = heldOpen();

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0); // the card keeps its shadow's room as contents margins
    column->setSpacing(0);

    m_listBlock = new QWidget(this);
    auto* block = new QVBoxLayout(m_listBlock);
    block->setContentsMargins(0, 0, 0, 0);
    block->setSpacing(0);
    m_list = new CollectedList(m_report, m_fileManager, m_listBlock);
    m_separator = new ListSeparator(m_listBlock);
    block->addWidget(m_list, 1);
    block->addWidget(m_separator);
    column->addWidget(m_listBlock);

    auto* header = new QWidget(this);
    m_header = header;
    header->setFixedHeight(headerHeight);
    auto* row = new QHBoxLayout(header);
    // The buttons keep room for their shadows; the capsules themselves stand 14 after the texts and 16 before
    // the card's edge.
    const QMargins buttonShadow = RaisedCapsule::shadowMargins();
    row->setContentsMargins(16, 0, std::max(0, 16 - buttonShadow.right()), 0);
    row->setSpacing(0);
    m_badge = new WasteBinBadge(m_report, header);
    row->addWidget(m_badge, 0, Qt::AlignVCenter);
    row->addSpacing(14);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    texts->setContentsMargins(0, 0, 0, 0);
    // Room for the longest title and notice in the narrowest column, so that they read whole.
    m_title = new RunText(AppFont::font(14, QFont::Bold), 3, header);
    m_caption = new RunText(AppFont::font(12), 10, header);
    texts->addStretch(1);
    texts->addWidget(m_title);
    texts->addWidget(m_caption);
    texts->addStretch(1);
    row->addLayout(texts, 1);
    // Its width follows the card's and the buttons shown; the row's height follows the lines it needs there.
    m_title->installEventFilter(this);
    row->addSpacing(std::max(0, 14 - buttonShadow.left()));
    m_stop = makeButton(tr("Stop", "Waste bin: stop the countdown"), {}, header);
    m_empty = makeButton(tr("Empty", "Waste bin: empty it"), {Theme::danger}, header);
    row->addWidget(m_stop, 0, Qt::AlignVCenter);
    row->addWidget(m_empty, 0, Qt::AlignVCenter);
    column->addWidget(header);

    connect(m_stop, &QAbstractButton::clicked, this, [this] { m_report.cancelDeletion(); });
    connect(m_empty, &QAbstractButton::clicked, this, [this] { m_report.startDeletion(m_mode); });
    connect(&m_report, &hv::ReportModel::collectedChanged, this, &CollectorView::refresh);
    connect(&m_report, &hv::ReportModel::deletionPhaseChanged, this, &CollectorView::refresh);
    connect(&m_report, &hv::ReportModel::noticeChanged, this, &CollectorView::refresh);
    connect(m_unfold, &Tween::valueChanged, this, &CollectorView::placeListBlock);
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        const bool within = now && isAncestorOf(now);
        if (within == m_focusWithin) return;
        m_focusWithin = within;
        refresh();
        // The keyboard's next stop may be a row: they are there at once.
        if (within) m_unfold->jumpTo(m_look.expanded ? 1 : 0);
    });
    refresh();
    m_unfold->jumpTo(m_look.expanded ? 1 : 0);
    placeListBlock();
}

CollectorView::~CollectorView() {
    // A panel that goes while the pointer is on it lets the notice of a model still there be cleared.
    if (m_holdingNotice) m_holdingNotice->holdNotice(false);
}

CollectorView* CollectorView::install(hv::ReportView& page, hv::AppModel& app) {
    const hv::ModelServices& services = app.services();
    auto* panel = new CollectorView(*page.report(), services.environment, services.fileManager);
    panel->setMode(app.deletionMode());
    connect(&app, &hv::AppModel::deletionModeChanged, panel,
            [panel, &app] { panel->setMode(app.deletionMode()); });
    page.binSlot()->layout()->addWidget(panel);

    // The hooks hold the model weakly, as the page's own chart actions do.
    const std::weak_ptr<hv::ReportModel> weak = page.report();
    hv::ReportView::Hooks& hooks = page.hooks();
    SunburstView* chart = &page.chart();
    hooks.startChartDrag = [weak, chart](std::optional<hv::SegmentKey> target) {
        const auto report = weak.lock();
        if (!report) return;
        QDrag* drag = DragChip::makeSegmentDrag(chart, *report, target, chart->devicePixelRatioF());
        drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::MoveAction);
    };
    hooks.acceptsChartDrop = [](const QMimeData& data) { return hv::DragPayload::chartAccepts(data); };
    hooks.chartDropped = [weak](const QMimeData& data) {
        const auto report = weak.lock();
        return report && hv::DragPayload::dropOnChart(data, *report);
    };
    return panel;
}

void CollectorView::setMode(hv::DeletionMode mode) {
    if (m_mode == mode) return;
    m_mode = mode;
    refresh();
}

bool CollectorView::heldOpen() const {
    return m_environment && m_environment->isSet(kHoldOpen);
}

void CollectorView::setHovered(bool hovered) {
    if (heldOpen() || m_hovered == hovered) return;
    m_hovered = hovered;
    refresh();
}

void CollectorView::setDropTargeted(bool targeted) {
    if (m_dropTargeted == targeted) return;
    m_dropTargeted = targeted;
    setHighlighted(targeted);
    m_badge->setDropTargeted(targeted);
    refresh();
}

void CollectorView::refresh() {
    m_look = hv::CollectorLook::make(
        hv::CollectorLook::inputs(m_report, m_hovered || m_focusWithin, m_dropTargeted, m_mode));
    m_title->setRuns(m_look.title);
    m_caption->setRuns(m_look.caption);
    m_stop->setVisible(m_look.button == hv::CollectorLook::Button::stop);
    m_empty->setVisible(m_look.button == hv::CollectorLook::Button::empty);
    m_unfold->animateTo(m_look.expanded ? 1 : 0, Tween::Eased{0.18, Motion::easeOut()});
    fitHeader();
    placeListBlock();
    // Nothing the card paints itself follows the look (the drop border comes with setHighlighted); the texts,
    // badge and buttons repaint what changed of them, so a collect repaints only those.
}

int CollectorView::listBlockHeight() const {
    return m_listBlock->isVisible() ? m_listBlock->height() : 0;
}

void CollectorView::placeListBlock() {
    const double shown = std::clamp(m_unfold->value(), 0.0, 1.0);
    const int full = hv::CollectorLook::listHeight(m_report.collected().size()) + 1;
    const int height = int(std::lround(shown * full));
    if (m_listBlock->maximumHeight() == height && m_listBlock->isVisibleTo(this) == (height > 0)) return;
    m_listBlock->setFixedHeight(height);
    m_listBlock->setVisible(height > 0);
    updateGeometry();
}

void CollectorView::fitHeader() {
    // Measured here rather than left to height-for-width, which the page's column does not pass down.
    const int width = m_title->width();
    if (width <= 0) return;
    constexpr int padding = 12;
    int texts = m_title->heightForWidth(width);
    if (!m_caption->isHidden() && !m_caption->runs().empty()) texts += 3 + m_caption->heightForWidth(width);
    const int height = std::max(headerHeight, texts + 2 * padding);
    if (m_header->height() != height) m_header->setFixedHeight(height);
}

bool CollectorView::eventFilter(QObject* watched, QEvent* event) {
    // After the layout pass that resized the title, not inside it: a header resized from within the pass is
    // laid out anew at once, and then the rest of the pass places the badge for the old height.
    if (watched == m_title && event->type() == QEvent::Resize && !m_fitQueued) {
        m_fitQueued = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_fitQueued = false;
                fitHeader();
            },
            Qt::QueuedConnection);
    }
    return GlassCard::eventFilter(watched, event);
}

bool CollectorView::insideCard(QPointF at) const {
    return ContinuousRect::path(QRectF(cardRect()), cornerRadius).contains(at);
}

void CollectorView::paintEvent(QPaintEvent* event) {
    GlassCard::paintEvent(event);
    if (!m_dropTargeted) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor border = Theme::accent.color(Appearance::currentIsDark());
    border.setAlphaF(0.8f);
    painter.setPen(QPen(border, 1.5));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(
        ContinuousRect::path(QRectF(cardRect()).adjusted(0.75, 0.75, -0.75, -0.75), cornerRadius - 0.75));
}

void CollectorView::enterEvent(QEnterEvent* event) {
    GlassCard::enterEvent(event);
    // A notice stays while the pointer is here to read it (its tooltip included).
    m_report.holdNotice(true);
    m_holdingNotice = &m_report;
    setHovered(true);
}

void CollectorView::leaveEvent(QEvent* event) {
    GlassCard::leaveEvent(event);
    m_report.holdNotice(false);
    m_holdingNotice = nullptr;
    setHovered(false);
}

QString CollectorView::fullTextAt(QPoint at) const {
    // A text too long even for the lines it may take is told whole in its tooltip.
    for (const RunText* text : {m_title, m_caption})
        if (text->isVisible() && text->isElided() &&
            QRect(text->mapTo(this, QPoint(0, 0)), text->size()).contains(at))
            return text->text();
    return {};
}

bool CollectorView::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        const QString full = fullTextAt(help->pos());
        if (full.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), full, this);
        return true;
    }
    return GlassCard::event(event);
}

void CollectorView::dragEnterEvent(QDragEnterEvent* event) {
    if (!hv::DragPayload::binAccepts(*event->mimeData())) return;
    // Taken wherever it enters: a drag refused on entering gets no move events here at all, and one that
    // comes in from above (from the legend) crosses the shadow before it reaches the card. The moves and the
    // drop decide by the card's shape.
    event->acceptProposedAction();
    setDropTargeted(insideCard(event->position()));
}

void CollectorView::dragMoveEvent(QDragMoveEvent* event) {
    // Only the card's rounded shape takes the drop, not the shadow around it.
    const bool inside = hv::DragPayload::binAccepts(*event->mimeData()) && insideCard(event->position());
    if (inside)
        event->acceptProposedAction();
    else
        event->ignore();
    setDropTargeted(inside);
}

void CollectorView::dragLeaveEvent(QDragLeaveEvent* event) {
    GlassCard::dragLeaveEvent(event);
    setDropTargeted(false);
}

void CollectorView::dropEvent(QDropEvent* event) {
    setDropTargeted(false);
    if (!insideCard(event->position())) return event->ignore();
    if (hv::DragPayload::dropOnBin(*event->mimeData(), m_report))
        event->acceptProposedAction();
    else
        event->ignore();
}
