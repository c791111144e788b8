#include "report/ui/ReportView.h"

#include "base/ByteSize.h"
#include "chart/SunburstView.h"
#include "kit/AccessibleRoles.h"
#include "kit/FocusOrder.h"
#include "kit/GlassCard.h"
#include "kit/ToolbarCapsule.h"
#include "kit/TopStrip.h"
#include "layout/SunburstSegment.h"
#include "look/Appearance.h"
#include "look/FrameTicker.h"
#include "look/Motion.h"
#include "look/Theme.h"
#include "model/AppModel.h"
#include "model/ModelServices.h"
#include "model/Source.h"
#include "platform/Environment.h"
#include "platform/Log.h"
#include "platform/Scheduler.h"
#include "report/ReportKeys.h"
#include "report/ReportModel.h"
#include "report/ReportPageGeometry.h"
#include "report/ZoomSequenceRunner.h"
#include "report/ui/CollectorView.h"
#include "report/ui/CongratulationsOverlay.h"
#include "report/ui/DragStrip.h"
#include "report/ui/HiddenSpaceDonut.h"
#include "report/ui/HistoryButtons.h"
#include "report/ui/LegendList.h"
#include "report/ui/LegendSwitch.h"
#include "report/ui/OutdatedNote.h"
#include "report/ui/PageProbe.h"
#include "report/ui/PathBar.h"
#include "report/ui/ReportItemActions.h"
#include "report/ui/VolumesButton.h"
#include "services/ShareNudge.h"
#include "services/ui/ShareToolbarCluster.h"
#include "tree/FileTree.h"

#include <QAction>
#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <cmath>
#include <fstream>
#include <sstream>
#include <time.h>
#include <unistd.h>

namespace hv {

namespace {

// An empty container for a piece built elsewhere.
QWidget* makeSlot(QWidget* parent, Qt::Orientation orientation, int spacing = 0) {
    auto* slot = new QWidget(parent);
    QBoxLayout* box = orientation == Qt::Horizontal ? static_cast<QBoxLayout*>(new QHBoxLayout(slot))
                                                    : static_cast<QBoxLayout*>(new QVBoxLayout(slot));
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(spacing);
    return slot;
}

// The way back to the sources page, for the Volumes button and the history buttons.
std::function<void()> goToSources(AppModel& app) {
    return [guarded = QPointer<AppModel>(&app)] {
        if (guarded) guarded->setPage(AppModel::Page::sources());
    };
}

} // namespace

ReportView::ReportView(AppModel& app, std::shared_ptr<ReportModel> report, QWidget* parent)
    : QWidget(parent), m_app(&app), m_report(std::move(report)), m_clock(app.services().clock),
      m_scheduler(app.services().scheduler) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    // A click on the page's background takes the focus (space then previews), Tab never stops on it.
    setFocusPolicy(Qt::ClickFocus);
    // Focusable, so a reader announces it: as the page it is, by name.
    AccessibleRoles::set(*this, QAccessible::Pane);
    //: What a screen reader calls the report page
    setAccessibleName(tr("Scan result"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);

    m_strip = new TopStrip(this);
    m_navigationSlot = makeSlot(m_strip, Qt::Horizontal, 10);
    m_shareSlot = makeSlot(m_strip, Qt::Horizontal);
    m_strip->addItem(m_navigationSlot);
    // The strip's free width between the items moves the window.
    m_strip->addItem(new DragStrip(m_strip));
    m_strip->addItem(m_shareSlot);

    m_column = new QWidget(this);
    auto* column = new QVBoxLayout(m_column);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    m_legendSlot = makeSlot(m_column, Qt::Vertical);
    m_binSlot = makeSlot(m_column, Qt::Vertical);
    column->addWidget(m_legendSlot, 1);
    column->addWidget(m_binSlot, 0);

    buildChart();
    m_hiddenSpaceSlot = makeSlot(this, Qt::Vertical);
    m_hiddenSpaceSlot->installEventFilter(this);
    m_noteSlot = makeSlot(this, Qt::Vertical);
    m_noteSlot->installEventFilter(this);
    m_overlaySlot = makeSlot(this, Qt::Vertical);
    m_overlaySlot->layout()->setAlignment(Qt::AlignCenter);
    m_overlaySlot->hide();
    m_shareSlot->layout()->addWidget(new ShareToolbarCluster(app, true, 8));
    new CongratulationsOverlay(app, m_overlaySlot);

    auto* navigation = static_cast<QBoxLayout*>(m_navigationSlot->layout());
    navigation->setSpacing(ToolbarCapsule::layoutSpacing(navigation->spacing()));
    // The history buttons and the path bar take their places around it as they are built.
    navigation->addWidget(new VolumesButton(goToSources(app)));

    if (Appearance* appearance = Appearance::current())
        connect(appearance, &Appearance::isDarkChanged, this, qOverload<>(&QWidget::update));
    std::vector<QPointer<QWidget>> none;
    buildPieces(none, true);
    bindReport();
    addShortcuts();
    ReportItemActions::attach(*this, app.services().fileManager);
    if (const auto probe = app.services().environment->value("HV_PAGE_PROBE"); probe && !probe->isEmpty())
        new PageProbe(*this, QFile::decodeName(*probe));
}

namespace {

// The pieces that showed a previous model, on their way out. They are deleted first, then the model they
// hold references to.
class RetiredPieces : public QObject {
public:
    RetiredPieces(std::vector<QPointer<QWidget>> pieces, std::shared_ptr<ReportModel> report, QObject* parent)
        : QObject(parent), m_pieces(std::move(pieces)), m_report(std::move(report)) {}
    ~RetiredPieces() override {
        for (const QPointer<QWidget>& piece : m_pieces)
            delete piece.data();
    }

private:
    std::vector<QPointer<QWidget>> m_pieces;
    std::shared_ptr<ReportModel> m_report;
};

} // namespace

void ReportView::setReport(std::shared_ptr<ReportModel> report) {
    if (!report || report == m_report) return;
    disconnect(m_report.get(), nullptr, this, nullptr);
    std::shared_ptr<ReportModel> previous = std::exchange(m_report, std::move(report));
    m_layoutBase = m_fedVersion - m_report->layoutVersion();

    std::vector<QPointer<QWidget>> retired;
    buildPieces(retired, m_report->source() != previous->source());
    QWidget* focused = QApplication::focusWidget();
    bool focusLeaves = false;
    for (const QPointer<QWidget>& piece : retired) {
        focusLeaves = focusLeaves || (focused && (piece == focused || piece->isAncestorOf(focused)));
        piece->hide();
        // The previous model's signals reach them no more.
        previous->disconnect(piece);
        for (QObject* child : piece->findChildren<QObject*>())
            previous->disconnect(child);
    }
    (new RetiredPieces(std::move(retired), std::move(previous), this))->deleteLater();
    bindReport();
    // The keyboard focus stays on the page, in its chart, when it was in a piece that went.
    if (focusLeaves) m_chart->setFocus(Qt::OtherFocusReason);
    placeParts();
}

void ReportView::buildPieces(std::vector<QPointer<QWidget>>& retired, bool newSource) {
    AppModel& app = *m_app;
    // A piece replaced keeps its place in its slot; the old one leaves the slot's layout and is handed back.
    const auto put = [&retired](QWidget* slot, QPointer<QWidget>& current, QWidget* fresh, int stretch = 0) {
        auto* box = static_cast<QBoxLayout*>(slot->layout());
        if (current) {
            delete box->replaceWidget(current, fresh);
            retired.push_back(current);
        } else {
            box->addWidget(fresh, stretch);
        }
        current = fresh;
    };

    // The legend (or hidden-space legend) and the donut. Legend rows ask for the same menu and drag as the
    // chart's segments.
    auto* legend = new LegendSwitch(app, m_report, m_legendSlot);
    legend->setActions({[this](NodeRef node, QPoint global) {
                            if (m_hooks.chartContextMenu)
                                m_hooks.chartContextMenu(global, SegmentKey::node(node));
                        },
                        [this](NodeRef node) {
                            if (m_hooks.startChartDrag) m_hooks.startChartDrag(SegmentKey::node(node));
                        }});
    put(m_legendSlot, m_legend, legend);
    put(m_hiddenSpaceSlot, m_donut, new HiddenSpaceDonut(m_report, m_hiddenSpaceSlot));

    auto* navigation = static_cast<QBoxLayout*>(m_navigationSlot->layout());
    if (m_history) {
        put(m_navigationSlot, m_history, new HistoryButtons(*m_report, goToSources(app)));
        put(m_navigationSlot, m_pathBar, new PathBar(*m_report));
    } else {
        m_history = new HistoryButtons(*m_report, goToSources(app));
        navigation->insertWidget(0, m_history);
        put(m_navigationSlot, m_pathBar, new PathBar(*m_report), 1);
    }
    if (newSource) put(m_noteSlot, m_note, new OutdatedNote(app, m_report->source()));

    // The panel goes into the bin slot and takes over the chart's drag and drop hooks.
    if (m_collector) {
        m_binSlot->layout()->removeWidget(m_collector);
        retired.push_back(m_collector);
    }
    m_collector = CollectorView::install(*this, app);

    // A run of the previous model ends with it.
    m_zoomRun = std::make_unique<ZoomSequenceRunner>(m_report, m_app, *m_scheduler, [] {
        ShareNudge* nudge = ShareNudge::shared();
        if (nudge && nudge->remoteSwitchOn()) nudge->pulseAttention(0, 5);
    });
}

void ReportView::bindReport() {
    ReportModel* model = m_report.get();
    connect(model, &ReportModel::layoutVersionChanged, this, &ReportView::feedLayout);
    connect(model, &ReportModel::layoutChanged, this, &ReportView::feedLayout);
    connect(model, &ReportModel::focusChanged, this, &ReportView::feedCenter);
    connect(model, &ReportModel::subsetStartChanged, this, &ReportView::feedCenter);
    connect(model, &ReportModel::collectedChanged, this, &ReportView::feedCenter);
    connect(model, &ReportModel::chartHoverChanged, this, [this] {
        m_chart->setHovered(m_report->chartHover());
        feedHighlight();
    });
    connect(model, &ReportModel::listHoverChanged, this, &ReportView::feedHighlight);
    connect(model, &ReportModel::chartMenuTargetChanged, this,
            [this] { m_chart->setMenuTarget(m_report->chartMenuTarget()); });
    connect(model, &ReportModel::showsHiddenInfoChanged, this, &ReportView::showHiddenInfo);

    feedActions();
    m_chart->setTree(m_report->sharedTree());
    m_chart->setHovered(m_report->chartHover());
    m_chart->setMenuTarget(m_report->chartMenuTarget());
    feedLayout();
    feedHighlight();
    showHiddenInfo();
}

ReportView::~ReportView() {
    m_wheelPinchEnd.cancel();
    if (qApp) qApp->removeEventFilter(this);
}

void ReportView::addShortcuts() {
    // Window-wide while the page is shown, whichever of its children has the focus. Actions rather than
    // shortcuts: a pop-up over the window (the share panel) hands on the keys the window's actions take.
    const auto add = [this](QList<QKeySequence> keys, std::function<void()> action) {
        auto* command = new QAction(this);
        command->setShortcuts(keys);
        command->setShortcutContext(Qt::WindowShortcut);
        connect(command, &QAction::triggered, this, [this, action = std::move(action)] {
            if (!overlayIsUp()) action();
        });
        addAction(command);
    };
    add({QKeySequence(Qt::CTRL | Qt::Key_Up)}, [this] { m_report->zoomOut(); });
    add({QKeySequence(Qt::CTRL | Qt::Key_Down)}, [this] { m_report->openHovered(); });
    add({QKeySequence(Qt::CTRL | Qt::Key_Delete), QKeySequence(Qt::CTRL | Qt::Key_Backspace)},
        [this] { collectHovered(); });
    // Out of the folder, keeping the keyboard's place: the folder left is selected where the focus is.
    add({QKeySequence(Qt::Key_Backspace), QKeySequence(Qt::ALT | Qt::Key_Up)}, [this] {
        if (const auto area = keyboardArea())
            m_report->zoomOutSelecting(*area);
        else
            m_report->zoomOut();
    });
}

std::optional<ReportKeys::Area> ReportView::keyboardArea() const {
    const QWidget* focused = QApplication::focusWidget();
    if (focused && focused == m_chart) return ReportKeys::Area::chart;
    if (qobject_cast<const LegendList*>(focused) && isAncestorOf(focused)) return ReportKeys::Area::legend;
    return std::nullopt;
}

bool ReportView::focusNextPrevChild(bool next) {
    // The overlay covers the page and keeps the keys.
    if (overlayIsUp()) return FocusOrder::move({m_overlaySlot}, next);
    auto* collector = qobject_cast<CollectorView*>(m_collector.data());
    // The bin's button, going as the bin empties with the keyboard on it, hands the keyboard to the chart,
    // where the work goes on: not to the page's first stop, the Back button.
    if (const QWidget* gone = QApplication::focusWidget(); gone && !gone->isVisible() && collector &&
                                                           collector->isAncestorOf(gone) &&
                                                           !collector->rowsGroup()->isAncestorOf(gone)) {
        m_chart->setFocus(Qt::OtherFocusReason);
        return true;
    }
    std::vector<QWidget*> groups{m_navigationSlot, m_chart, m_hiddenSpaceSlot, m_legendSlot};
    // The bin's button before its rows, which unfold above it once the keyboard is in the panel.
    if (collector)
        for (QWidget* part : collector->focusGroups())
            groups.push_back(part);
    groups.insert(groups.end(), {m_binSlot, m_noteSlot, m_shareSlot});
    const QWidget* from = QApplication::focusWidget();
    const bool fromOutsideBin = !collector || !from || !collector->isAncestorOf(from);
    if (!FocusOrder::move(groups, next)) return false;
    // Backwards into the bin: its rows unfold only as the focus arrives at its button, and the last of them
    // is the stop before what was left.
    if (!next && fromOutsideBin && collector && collector->isAncestorOf(QApplication::focusWidget())) {
        // Laid out now, so that the rows in view are made.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        if (const std::vector<QWidget*> rows = FocusOrder::chain({collector->rowsGroup()}); !rows.empty())
            rows.back()->setFocus(Qt::BacktabFocusReason);
    }
    return true;
}

bool ReportView::overlayIsUp() const {
    // The card covers the page: commands would act on a chart, hover and legend the user cannot see.
    return !m_overlaySlot->isHidden();
}

void ReportView::collectHovered() {
    if (const auto node = ReportKeys::collectTarget(m_report->chartHover(), m_report->listHover()))
        m_report->collect(*node);
}

void ReportView::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Space && !(event->modifiers() & ~Qt::KeypadModifier)) {
        if (m_hooks.preview && !overlayIsUp()) m_hooks.preview(m_report->targetNode());
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void ReportView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (event->spontaneous()) return;
    // The chart takes the keys first: the arrows select in it at once.
    m_chart->setFocus(Qt::OtherFocusReason);
    // Pinches anywhere on the page reach it, over the legend and the bin as well.
    qApp->installEventFilter(this);
    if (m_app && m_app->claimZoomSequence()) m_zoomRun->start(*m_app->services().environment);
}

void ReportView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (event->spontaneous()) return;
    m_zoomRun->cancel();
    qApp->removeEventFilter(this);
    if (m_pinch.active()) pinchEnded();
}

void ReportView::pinchBy(double delta) {
    applyPinch(m_pinch.step(delta, m_report->hoverIsDirectory()));
}

void ReportView::pinchEnded() {
    m_wheelPinchEnd.cancel();
    applyPinch(m_pinch.end());
}

void ReportView::applyPinch(const PinchZoom::Outcome& outcome) {
    setPinchScale(outcome.scale);
    if (outcome.springBack) {
        const double from = outcome.scale;
        const double speed = Motion::speedFactor();
        if (from == 1 || !(speed > 0)) {
            setPinchScale(1);
        } else {
            const double start = FrameTicker::shared().now();
            FrameTicker::shared().subscribe(this, [this, from, start, speed](double now) {
                const double t = (now - start) / speed;
                if (t >= PinchZoom::spring.settleTime()) {
                    FrameTicker::shared().unsubscribe(this);
                    setPinchScale(1);
                    return;
                }
                setPinchScale(from + (1 - from) * PinchZoom::spring.value(t));
            });
        }
    } else {
        FrameTicker::shared().unsubscribe(this);
    }
    switch (outcome.command) {
    case PinchZoom::Command::zoomOut:
        m_report->zoomOut();
        break;
    case PinchZoom::Command::openHovered:
        m_report->openHovered();
        break;
    case PinchZoom::Command::none:
        break;
    }
}

void ReportView::setPinchScale(double scale) {
    if (scale == m_pinchScale) return;
    m_pinchScale = scale;
    placeParts();
}

const std::shared_ptr<Source>& ReportView::source() const {
    return m_report->source();
}

void ReportView::buildChart() {
    m_chart = new SunburstView(*m_clock, *m_scheduler, this);
    // The chart is drawn left to right in every language; only its labels follow the page's direction.
    m_chart->setLayoutDirection(Qt::LeftToRight);
    m_chart->setTextDirection(layoutDirection());
    m_chart->setBackdrop(Theme::background); // what paintEvent fills the page with
    m_chart->installEventFilter(this);
    // Drops are offered to the hooks; without them nothing is taken.
    m_chart->setAcceptDrops(true);
}

void ReportView::feedActions() {
    // The actions hold the model weakly: the chart may outlive a report the page no longer shows.
    const std::weak_ptr<ReportModel> weak = m_report;
    SunburstView::Actions actions;
    actions.onOpen = [weak](NodeRef node) {
        const auto report = weak.lock();
        if (!report) return;
        const FileTree& tree = report->tree();
        if (tree.isDirectory(node) || node == tree.root()) report->navigate(node, std::nullopt, true);
    };
    actions.onZoomOut = [weak] {
        if (const auto report = weak.lock()) report->zoomOut();
    };
    actions.onSelect = [weak](const SunburstSegment& segment) {
        const auto report = weak.lock();
        if (!report) return;
        switch (segment.kind) {
        case SunburstSegment::Kind::smallerObjects:
            report->openSmallerObjects(segment);
            break;
        case SunburstSegment::Kind::hiddenSpace:
            report->setShowsHiddenInfo(true);
            break;
        default:
            break;
        }
    };
    actions.describe = [weak](const SunburstSegment& segment) {
        const auto report = weak.lock();
        if (!report) return SunburstView::Description{};
        return SunburstView::Description{report->segmentTitle(segment), report->hoverShareLabel(segment)};
    };
    actions.hoveredChanged = [weak](std::optional<SegmentKey> key) {
        if (const auto report = weak.lock()) report->setChartHover(key);
    };
    actions.menuTargetChanged = [weak](std::optional<SegmentKey> key) {
        if (const auto report = weak.lock()) report->setChartMenuTarget(key);
    };
    actions.contextMenu = [this](QPoint global) {
        if (m_hooks.chartContextMenu) m_hooks.chartContextMenu(global, m_report->chartMenuTarget());
    };
    actions.onStep = [weak](ReportKeys::Step step) {
        if (const auto report = weak.lock()) report->moveSelection(ReportKeys::Area::chart, step);
    };
    actions.onActivate = [weak] {
        if (const auto report = weak.lock()) report->openSelection(ReportKeys::Area::chart);
    };
    actions.reading = [weak](const SunburstSegment& segment) {
        const auto report = weak.lock();
        return report ? report->segmentReading(segment) : QString();
    };
    m_chart->setActions(std::move(actions));
}

void ReportView::feedLayout() {
    // The chart starts at version 0 with an empty layout; the model's first layout is version 0 as well.
    m_fedVersion = m_layoutBase + m_report->layoutVersion() + 1;
    m_chart->setLayout(m_report->layout(), int(m_fedVersion));
    feedCenter();
}

void ReportView::feedCenter() {
    m_chart->setCenter(ByteSize::parts(m_report->displayedBytes(), ByteSize::defaultBase()),
                       m_report->centerCaption());
    m_chart->setAccessibleName(m_report->chartReading());
}

void ReportView::feedHighlight() {
    const auto chart = m_report->chartHover();
    m_chart->setHighlighted(chart ? chart : m_report->listHover());
}

void ReportView::showHiddenInfo() {
    const bool hidden = m_report->showsHiddenInfo();
    // The keys stay on the page while the chart gives way (Backspace comes back), and go to the chart again
    // when it returns.
    if (hidden && m_chart->hasFocus()) setFocus(Qt::OtherFocusReason);
    const bool chartTakesFocus = !hidden && hasFocus();
    m_chart->setVisible(!hidden);
    if (chartTakesFocus) m_chart->setFocus(Qt::OtherFocusReason);
    m_hiddenSpaceSlot->setVisible(hidden);
    m_noteSlot->setVisible(!hidden);
    feedCenter();
}

void ReportView::placeParts() {
    const ReportPageGeometry g = ReportPageGeometry::place(size(), layoutDirection());
    m_strip->setGeometry(0, 0, width(), ReportPageGeometry::stripHeight);
    // The cards' faces take the column's width; their shadows spill past it on either side.
    const QMargins shadow = GlassCard::shadowMargins();
    m_column->setGeometry(g.column.adjusted(-shadow.left(), 0, shadow.right(), 0));
    m_chartArea = g.chart;
    // The pinch scales the chart about the centre of its area.
    const QSizeF scaled = QSizeF(g.chart.size()) * m_pinchScale;
    const QPointF centre = QRectF(g.chart).center();
    m_chart->setGeometry(QRectF(centre - QPointF(scaled.width(), scaled.height()) / 2, scaled).toRect());
    m_hiddenSpaceSlot->setGeometry(g.chart);
    const QSize note = m_noteSlot->sizeHint().boundedTo(g.chart.size()).expandedTo(QSize(0, 0));
    m_noteSlot->setGeometry(g.notePlace(note));
    m_overlaySlot->setGeometry(rect());
    m_overlaySlot->raise();
}

namespace {

// Seconds since this process started, from the kernel's start time of the process (0 when unknown).
double secondsSinceProcessStart() {
    std::ifstream stat("/proc/self/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The command name may hold blanks and parentheses: fields are counted after its last ')'.
    const size_t close = text.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    for (int i = 3; i <= 22 && fields >> field; ++i)
        if (i == 22) {
            const double ticks = std::strtod(field.c_str(), nullptr);
            timespec now{};
            clock_gettime(CLOCK_BOOTTIME, &now);
            const double started = ticks / double(sysconf(_SC_CLK_TCK));
            return std::max(0.0, double(now.tv_sec) + now.tv_nsec / 1e9 - started);
        }
    return 0;
}

// "W x H at X,Y in the window": where the chart lies in its window, for a screenshot probed at computed
// points.
std::string placement(const QWidget& chart) {
    const QPoint at = chart.mapTo(chart.window(), QPoint(0, 0));
    return std::to_string(chart.width()) + "x" + std::to_string(chart.height()) + " at " +
           std::to_string(at.x()) + "," + std::to_string(at.y()) + " in the window";
}

} // namespace

void ReportView::traceFirstFrame() {
    if (!traceEnabled()) return;
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.3f", secondsSinceProcessStart());
    const std::string id = m_report->source() ? m_report->source()->id() : std::string();
    hvTrace("chart", "first frame of " + id + " at " + seconds + " s after start, " +
                         std::to_string(m_report->tree().nodeCount()) + " nodes, chart " +
                         placement(*m_chart));
}

void ReportView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeParts();
    if (traceEnabled() && isVisible()) {
        // The window's size animates; the last line tells where the chart ended up.
        hvTrace("chart", "placed " + placement(*m_chart));
    }
}

void ReportView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Theme::background.color(Appearance::currentIsDark()));
}

void ReportView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LayoutDirectionChange) {
        // The chart keeps its own left-to-right direction; its labels and the column follow the page.
        m_chart->setLayoutDirection(Qt::LeftToRight);
        m_chart->setTextDirection(layoutDirection());
        placeParts();
    }
}

bool ReportView::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::NativeGesture || event->type() == QEvent::Wheel) {
        auto* target = qobject_cast<QWidget*>(watched);
        if (!target || !isVisible() || !(target == this || isAncestorOf(target))) return false;
        // Under the card the chart neither scales nor zooms; the card takes the wheel (a pinch that began
        // before the card came up still ends normally).
        if (overlayIsUp() &&
            (event->type() == QEvent::Wheel ||
             static_cast<QNativeGestureEvent*>(event)->gestureType() == Qt::ZoomNativeGesture))
            return false;
        if (event->type() == QEvent::Wheel) {
            // Ctrl+wheel stands in for a pinch where the pointing device has none: a notch is 10 %.
            const auto* wheel = static_cast<QWheelEvent*>(event);
            if (!(wheel->modifiers() & Qt::ControlModifier)) return false;
            const double notches = wheel->angleDelta().y() / 120.0;
            if (notches != 0) {
                pinchBy(notches * 0.1);
                m_wheelPinchEnd.cancel();
                m_wheelPinchEnd = m_scheduler->schedule(wheelPinchPause, [this] { pinchEnded(); });
            }
            return true;
        }
        const auto* gesture = static_cast<QNativeGestureEvent*>(event);
        switch (gesture->gestureType()) {
        case Qt::BeginNativeGesture:
            m_pinch.begin();
            return false;
        case Qt::ZoomNativeGesture:
            pinchBy(gesture->value());
            return true;
        case Qt::EndNativeGesture:
            if (m_pinch.active()) pinchEnded();
            return false;
        default:
            return false;
        }
    }
    if (watched == m_chart && event->type() == QEvent::Paint && !m_tracedFirstFrame) {
        // Benchmarks time a scan to the picture: the line follows the chart's first painted frame.
        m_tracedFirstFrame = true;
        const bool handled = static_cast<QObject*>(m_chart)->event(event);
        traceFirstFrame();
        return handled;
    }
    if (watched == m_hiddenSpaceSlot) {
        // A click its content left alone returns to the chart.
        if (event->type() == QEvent::MouseButtonRelease &&
            static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            m_report->setShowsHiddenInfo(false);
            return true;
        }
        if (event->type() == QEvent::LayoutRequest) placeParts();
        return false;
    }
    if (watched == m_noteSlot && event->type() == QEvent::LayoutRequest) {
        placeParts();
        return false;
    }
    if (watched != m_chart) return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::FocusIn: {
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason)
            m_report->keyboardEntered(ReportKeys::Area::chart);
        break;
    }
    case QEvent::MouseButtonPress: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton) m_chartPressAt = mouse->position().toPoint();
        break;
    }
    case QEvent::MouseMove: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (m_chartPressAt && (mouse->buttons() & Qt::LeftButton) && m_hooks.startChartDrag &&
            (mouse->position().toPoint() - *m_chartPressAt).manhattanLength() >=
                QApplication::startDragDistance()) {
            m_chartPressAt.reset();
            m_hooks.startChartDrag(m_report->chartMenuTarget());
            return true;
        }
        break;
    }
    case QEvent::MouseButtonRelease:
        m_chartPressAt.reset();
        break;
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto* drag = static_cast<QDragMoveEvent*>(event);
        if (drag->mimeData() && m_hooks.acceptsChartDrop && m_hooks.acceptsChartDrop(*drag->mimeData()))
            drag->acceptProposedAction();
        else
            drag->ignore();
        return true;
    }
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        if (drop->mimeData() && m_hooks.chartDropped && m_hooks.chartDropped(*drop->mimeData()))
            drop->acceptProposedAction();
        else
            drop->ignore();
        return true;
    }
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace hv
