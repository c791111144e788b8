#include "shell/WindowSizing.h"

#include "sources/SourcesMetrics.h"

#include <algorithm>

namespace hv {

namespace {

constexpr double reportWidth = 1166;
constexpr double reportHeight = 803;

} // namespace

double WindowSizing::sourcesHeight(qint64 rows, bool grid, const std::optional<QRectF>& screen) {
    const double k = double(std::clamp<qint64>(rows, 1, 6));
    const double list = SourcesMetrics::listPageHeight(k);
    const double gridHeight = SourcesMetrics::gridPageHeight();
    if (!screen) return grid ? gridHeight : list;
    const double a = screen->height() - 40;
    if (grid) return a <= 300 ? 300 : std::min(a, gridHeight);
    if (list <= a) return list;
    // Capped by the screen, the page still ends below a whole row: the rest scrolls in whole, never a row
    // cut in half at rest.
    double fit = k;
    while (fit > 1 && SourcesMetrics::listPageHeight(fit) > a)
        --fit;
    return std::max(SourcesMetrics::listPageHeight(fit), 254.0);
}

double WindowSizing::sourcesWindowHeight(qint64 rows, bool grid, std::optional<QRectF> screen, double inset) {
    if (screen) screen->setTop(screen->top() + inset);
    return sourcesHeight(rows, grid, screen) + inset;
}

double WindowSizing::sourcesWidth(qint64 rows, bool grid) {
    return grid ? SourcesMetrics::gridWidth(rows, SourcesMetrics::tileColumn) : 1000;
}

WindowSizing::Target WindowSizing::computeTarget(State& state, const Request& request) {
    const QRectF& f = request.frame;
    if (state.currentPage && state.currentPage->isReport() && !request.page.isReport()) state.reportFrame = f;
    state.currentPage = request.page;

    const double inset = request.inset;
    Target target;
    if (request.page.isReport()) {
        if (state.reportFrame)
            target.frame = *state.reportFrame;
        else
            target.frame =
                QRectF(f.center().x() - reportWidth / 2, f.top(), reportWidth, reportHeight + inset);
        target.minimum = QSizeF(900, 640 + inset);
        target.maximum = QSizeF(unlimited, unlimited);
        // The page's sizes are preferences: on a smaller screen (a laptop, or a large one at a high scale)
        // the window takes what the screen has, and the page lays itself out in that.
        if (const std::optional<QRectF>& screen =
                request.windowScreen ? request.windowScreen : request.mainScreen) {
            const QSizeF room = screen->size();
            target.frame.setSize(target.frame.size().boundedTo(room));
            target.minimum = target.minimum.boundedTo(room);
        }
    } else {
        const double h =
            sourcesWindowHeight(request.rows, request.grid,
                                request.windowScreen ? request.windowScreen : request.mainScreen, inset);
        const QString key =
            request.grid ? QStringLiteral("grid-") + QString::number(request.rows) : QStringLiteral("list");
        const double minWidth =
            request.grid ? SourcesMetrics::gridWidth(request.rows, SourcesMetrics::tileColumnMinimum) : 720;
        double w;
        if (!state.sourcesLayoutKey || *state.sourcesLayoutKey != key)
            w = sourcesWidth(request.rows, request.grid);
        else if (state.sourcesWidth)
            w = *state.sourcesWidth;
        else
            w = f.width();
        state.sourcesLayoutKey = key;
        if (request.windowScreen) w = std::min(w, request.windowScreen->width() - 20);
        w = std::max(w, minWidth);
        state.sourcesWidth = w;
        target.frame = QRectF(f.center().x() - w / 2, f.top(), w, h);
        target.minimum = QSizeF(minWidth, h);
        target.maximum = QSizeF(unlimited, h);
    }

    if (request.windowScreen) {
        const QRectF& v = *request.windowScreen;
        QRectF& t = target.frame;
        if (t.bottom() > v.bottom()) t.moveBottom(v.bottom());
        if (t.right() > v.right()) t.moveLeft(std::max(v.left(), v.right() - t.width()));
        if (t.left() < v.left()) t.moveLeft(v.left());
        // The title bar above the client area must stay on screen, even when the window is taller than it.
        if (t.top() < v.top()) t.moveTop(v.top());
    }
    return target;
}

} // namespace hv
