/*
 * Lays out one SourceTile per model source plus the scan-folder tile in equal columns from
 * columns(), placing them at construction and on every resize, and paints a 1-px separator after
 * each source tile. The set of tiles is fixed when the grid is built.
 */
#include "sources/SourcesGrid.h"

#include "look/Appearance.h"
#include "look/Theme.h"
#include "model/AppModel.h"
#include "sources/ScanFolderTile.h"
#include "sources/SourceTile.h"
#include "sources/SourcesMetrics.h"

#include <QPainter>

namespace hv {

namespace {
// Separators are 78 % of the row height (226.2 px), starting 16 px down.
constexpr double separatorHeight = 0.78 * SourcesMetrics::tileRow;
constexpr double separatorTop = 16;
} // namespace

SourcesGrid::SourcesGrid(AppModel& model, SourceCommands commands, QWidget* parent) : QWidget(parent) {
    setFixedHeight(int(SourcesMetrics::tileRow));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    for (const std::shared_ptr<Source>& source : model.sources())
        m_tiles.push_back(new SourceTile(source, commands, this));
    m_scanFolder = new ScanFolderTile(this);
    // The guarded pointer makes a click do nothing once the model is gone.
    QPointer<AppModel> guarded(&model);
    connect(m_scanFolder, &ScanFolderTile::clicked, this, [guarded] {
        if (guarded) guarded->chooseFolder();
    });
    place();
}

std::vector<QRectF> SourcesGrid::columns(double width, int sources) {
    // Trace: width 1000 with 3 sources gives inner 1000 − 48 − 3 = 949, so each column is 237.25
    // wide and starts at 24, 262.25, 500.5 and 738.75.
    const double inner = std::max(0.0, width - 2 * SourcesMetrics::tileRowPadding - sources);
    const double column = inner / (sources + 1);
    std::vector<QRectF> out;
    double x = SourcesMetrics::tileRowPadding;
    for (int i = 0; i <= sources; ++i) {
        out.emplace_back(x, 0, column, SourcesMetrics::tileRow);
        // The extra pixel leaves the gap where the separator is painted.
        x += column + 1;
    }
    return out;
}

void SourcesGrid::place() {
    const std::vector<QRectF> cols = columns(width(), int(m_tiles.size()));
    for (size_t i = 0; i < m_tiles.size(); ++i)
        m_tiles[i]->setGeometry(cols[i].toAlignedRect());
    // The loop always makes sources + 1 columns, so the last one exists for the scan-folder tile
    // even with no sources.
    m_scanFolder->setGeometry(cols.back().toAlignedRect());
}

void SourcesGrid::resizeEvent(QResizeEvent*) {
    place();
}

void SourcesGrid::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QColor line = Theme::separator.color(Appearance::currentIsDark());
    const std::vector<QRectF> cols = columns(width(), int(m_tiles.size()));
    for (size_t i = 0; i < m_tiles.size(); ++i)
        painter.fillRect(QRectF(cols[i].right(), separatorTop, 1, separatorHeight), line);
}

} // namespace hv
