/*
 * Works out the report page's rectangles from its size. place() takes the strip off the top, sizes
 * the legend column and the chart from the body width, and puts the column on the leading side,
 * mirrored for right to left. notePlace() then centres a note under the chart area that place()
 * computed.
 */
#include "report/ReportPageGeometry.h"

#include <algorithm>
#include <cmath>

namespace hv {

int ReportPageGeometry::legendWidth(int width) {
    // 30 % clamped to 300..380: width 800 gives 240, raised to 300; 1100 gives 330; 1400 gives
    // 420, cut to 380.
    return int(std::lround(std::min(std::max(0.3 * width, 300.0), 380.0)));
}

int ReportPageGeometry::chartWidth(int width) {
    return std::max(0, width - legendWidth(width) - columnLeading);
}

ReportPageGeometry ReportPageGeometry::place(QSize size, Qt::LayoutDirection direction) {
    ReportPageGeometry g;
    const int width = std::max(0, size.width());
    const int bodyHeight = std::max(0, size.height() - stripHeight);
    g.body = QRect(0, stripHeight, width, bodyHeight);
    const int legend = legendWidth(width);
    const int chart = chartWidth(width);
    const bool rtl = direction == Qt::RightToLeft;
    // Right to left puts the column's leading inset on the right edge and starts the chart at x 0.
    // Left to right starts the chart just after the column (24 + legend).
    const int columnX = rtl ? width - columnLeading - legend : columnLeading;
    const int chartX = rtl ? 0 : columnLeading + legend;
    g.column =
        QRect(columnX, stripHeight + columnTop, legend, std::max(0, bodyHeight - columnTop - columnBottom));
    g.chart = QRect(chartX, stripHeight, chart, std::max(0, bodyHeight - chartBottom));
    return g;
}

QRect ReportPageGeometry::notePlace(QSize note) const {
    const int x = chart.x() + (chart.width() - note.width()) / 2;
    // QRect::bottom() is top + height − 1, so the + 1 gives the body's real bottom edge before the
    // inset and the note's height are taken off.
    const int y = body.bottom() + 1 - noteBottom - note.height();
    return QRect(QPoint(x, y), note);
}

} // namespace hv
