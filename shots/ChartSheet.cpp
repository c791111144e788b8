/*
 * Lays out four sunburst charts of one generated tree in a two-by-two grid, each caught at a set
 * moment of its animation. Each ChartPanel gives its SunburstView a fake clock and a manual
 * scheduler of its own, so time moves only through advance(). All panels first get the root
 * layout. Scripts handed to whenShown() run on the panel's first show; they advance time, send a
 * hover, or zoom into a child folder. The sheet's page and text colours come from the appearance
 * at build time.
 */
#include "GeneratedTree.h"
#include "ShotSheet.h"
#include "fakes/FakeClock.h"
#include "fakes/ManualScheduler.h"

#include "base/ByteSize.h"
#include "chart/SunburstView.h"
#include "look/AppFont.h"
#include "look/Appearance.h"
#include "look/Theme.h"

#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace {

using namespace std::chrono_literals;

// The chart as the report page shows it, frozen at one moment: a clock of its own that only moves when told,
// and a scheduler that runs the chart's delayed calls as that clock passes them.
class ChartPanel : public QWidget {
public:
    ChartPanel(const QString& caption, std::shared_ptr<const hv::FileTree> tree)
        : m_tree(std::move(tree)), m_scheduler(&m_clock) {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(6);
        auto* title = new QLabel(caption);
        title->setFont(AppFont::font(13, QFont::DemiBold));
        column->addWidget(title);
        m_view = new SunburstView(m_clock, m_scheduler, this);
        m_view->setFixedSize(700, 600);
        column->addWidget(m_view);
        SunburstView::Actions actions;
        actions.describe = [this](const hv::SunburstSegment& s) {
            // Small-item and hidden-space segments get fixed titles; any other segment is named
            // from the node its key refers to.
            const QString title = s.kind == hv::SunburstSegment::Kind::smallerObjects
                                      ? QStringLiteral("small items…")
                                  : s.kind == hv::SunburstSegment::Kind::hiddenSpace
                                      ? QStringLiteral("hidden space…")
                                      : QString::fromStdString(m_tree->name(s.key.ref));
            // The share of the whole root, with one decimal: a 50 GB segment of a 200 GB root
            // reads 25.0 %. The max with 1 keeps an empty tree from dividing by zero.
            const double share =
                100.0 * double(s.size) / double(std::max<uint64_t>(m_tree->size(m_tree->root()), 1));
            return SunburstView::Description{title, QString::fromStdString(hv::ByteSize::string(s.size)) +
                                                        QStringLiteral(" · %1 %").arg(share, 0, 'f', 1)};
        };
        // The hovered key becomes the highlighted one.
        actions.hoveredChanged = [this](std::optional<hv::SegmentKey> key) { m_view->setHighlighted(key); };
        m_view->setActions(std::move(actions));
        m_view->setTree(m_tree);
    }

    // The layout of `focus`, shown with the centre's size.
    void show(hv::NodeRef focus, int version) {
        // The version passed with the layout tells the root layout (1) from the zoomed one (2) in
        // the scripts below.
        const hv::SunburstLayout layout(*m_tree, focus, options(focus));
        m_view->setLayout(layout, version);
        m_view->setCenter(hv::ByteSize::parts(m_tree->size(focus), 1000),
                          focus == m_tree->root()
                              ? std::optional(QStringLiteral("of 1 TB on this volume"))
                              : std::optional(QString::fromStdString(m_tree->name(focus))));
    }
    void advance(std::chrono::milliseconds by) { m_scheduler.advance(by); }
    // What happens once the chart is on screen (the sheet is shown after it is built).
    void whenShown(std::function<void()> script) { m_script = std::move(script); }
    [[nodiscard]] SunburstView& view() { return *m_view; }
    [[nodiscard]] const hv::FileTree& tree() const { return *m_tree; }

private:
    // At the root, a fifth of the tree's size is passed as hiddenBytes and the sweep fraction is
    // 1. A zoomed focus uses the zoomed hue range instead.
    hv::SunburstLayout::Options options(hv::NodeRef focus) const {
        hv::SunburstLayout::Options o{.maxDepth = hv::SunburstLayout::chartMaxDepth,
                                      .minAngle = hv::SunburstLayout::chartMinAngle};
        if (focus == m_tree->root()) {
            o.hiddenBytes = m_tree->size(focus) / 5;
            o.rootSweepFraction = 1;
        } else {
            o.hueRange = hv::SunburstLayout::zoomedHueRange;
        }
        return o;
    }

    void showEvent(QShowEvent* event) override {
        QWidget::showEvent(event);
        // Children are shown first: the chart has come on screen and started its blossom.
        if (auto script = std::exchange(m_script, nullptr)) script();
    }

    std::function<void()> m_script;
    std::shared_ptr<const hv::FileTree> m_tree;
    hvtest::FakeClock m_clock;
    hvtest::ManualScheduler m_scheduler;
    SunburstView* m_view = nullptr;
};

// The biggest folder among the root's children.
hv::NodeRef biggestFolder(const hv::FileTree& tree) {
    // Takes the first child that is a directory, in the tree's child order, and falls back to the
    // root when there is none.
    for (const hv::NodeRef child : tree.children(tree.root()))
        if (tree.isDirectory(child)) return child;
    return tree.root();
}

} // namespace

std::unique_ptr<QWidget> buildChartSheet() {
    // One tree shared by all four panels.
    std::shared_ptr<const hv::FileTree> tree = generatedTree();
    auto sheet = std::make_unique<QWidget>();
    sheet->setAutoFillBackground(true);
    QPalette palette = sheet->palette();
    palette.setColor(QPalette::Window, Theme::background.color(Appearance::currentIsDark()));
    palette.setColor(QPalette::WindowText, Theme::primaryText.color(Appearance::currentIsDark()));
    sheet->setPalette(palette);
    auto* grid = new QGridLayout(sheet.get());
    grid->setContentsMargins(24, 24, 24, 24);
    grid->setSpacing(24);

    auto* still = new ChartPanel(QStringLiteral("Still, at the root"), tree);
    auto* hovered = new ChartPanel(QStringLiteral("A folder hovered: outline, pulse and label"), tree);
    auto* blossom = new ChartPanel(QStringLiteral("Blossom at 45 %"), tree);
    auto* zoom = new ChartPanel(QStringLiteral("Zoom into the biggest folder at 50 %"), tree);
    grid->addWidget(still, 0, 0);
    grid->addWidget(hovered, 0, 1);
    grid->addWidget(blossom, 1, 0);
    grid->addWidget(zoom, 1, 1);
    // Every panel starts at the root with layout version 1 before any script runs.
    for (ChartPanel* panel : {still, hovered, blossom, zoom})
        panel->show(tree->root(), 1);
    // Every chart comes on screen and blossoms; the blossom panel stops part-way.
    blossom->whenShown([blossom] { blossom->advance(300ms + 405ms); });
    still->whenShown([still] { still->advance(1300ms); });
    // The pointer over a second-ring folder on the right-hand side, a quarter into its pulse.
    hovered->whenShown([hovered] {
        hovered->advance(1300ms);
        SunburstView& view = hovered->view();
        const QPointF center(view.width() / 2.0, view.height() / 2.0);
        view.handleHover(center + QPointF(128, -40));
        hovered->advance(100ms);
    });
    zoom->whenShown([zoom, tree] {
        zoom->advance(1300ms);
        // The zoom sets a new layout with version 2, and 250 ms later it is caught part-way.
        zoom->show(biggestFolder(*tree), 2);
        zoom->advance(250ms);
    });
    return sheet;
}
