#pragma once

#include "model/AppModel.h"

#include <QRectF>
#include <QSizeF>
#include <QString>
#include <optional>

namespace hv {

/// The main window's size rules per page, as one pure function over rectangles in Qt's screen coordinates
/// (y grows downwards; rectangles are the window's client area). WindowController applies the result.
struct WindowSizing {
    /// Unlimited, as Qt's widget size limits count it.
    static constexpr double unlimited = 16777215;

    /// What the rules remember between calls.
    struct State {
        /// The window's frame when the user last left a report for the sources page.
        std::optional<QRectF> reportFrame;
        /// "list" or "grid-<rows>": the sources width is reused while this stays the same.
        std::optional<QString> sourcesLayoutKey;
        std::optional<double> sourcesWidth;
        /// The page of the last call.
        std::optional<AppModel::Page> currentPage;
    };

    /// One request.
    struct Request {
        AppModel::Page page;
        qint64 rows = 1;
        bool grid = false;
        /// The window's current client rectangle.
        QRectF frame;
        /// The usable area of the window's screen (work area minus the window's decorations above and
        /// beside the client area); nothing when the window has no screen.
        std::optional<QRectF> windowScreen;
        /// The usable area of the primary screen, for the height when the window has no screen.
        std::optional<QRectF> mainScreen;
        /// What the window shows above the page inside its client rectangle (a menu bar drawn in the
        /// window): the page's heights are the page's own, and the window adds this to them.
        double inset = 0;
    };

    /// The frame to apply and the size limits that go with it.
    struct Target {
        QRectF frame;
        QSizeF minimum;
        QSizeF maximum;
        friend bool operator==(const Target&, const Target&) = default;
    };

    /// The fixed height of the sources page: with a screen of usable height H, a = H − 40; the grid takes a
    /// clamped to 300…420; the list 90·k + 164 for k = rows clamped to 1…6, and where that is above a, the
    /// same for the largest k whose page fits in a (whole rows), never below 254.
    /// Without a screen: 420 for the grid, 90·k + 164 for the list.
    [[nodiscard]] static double sourcesHeight(qint64 rows, bool grid, const std::optional<QRectF>& screen);
    /// The window's height for the sources page when it shows `inset` above the page (a menu bar drawn in
    /// the window): the page's height on the screen's area below the inset, plus the inset.
    [[nodiscard]] static double sourcesWindowHeight(qint64 rows, bool grid, std::optional<QRectF> screen,
                                                    double inset);
    /// The width of the sources page before the user resizes it: 1000 for the list, (m + 1) × 316 + 48 for
    /// a grid of m = max(rows, 1).
    [[nodiscard]] static double sourcesWidth(qint64 rows, bool grid);

    /// The target of a page change, updating `state`: a report opens at 1166 × 803 (same centre line and
    /// top edge) or at the frame it had when last left, both capped to the screen's usable area (the window's
    /// screen, else the primary one), and its minimum of 900 × 640 is capped the same way; the sources page
    /// has its fixed height and a width by layout (1000 for the list, (m + 1) × 316 + 48 for a grid of m =
    /// max(rows, 1)) that a user's resize replaces while the layout stays the same, capped at the screen
    /// width − 20 but never below the minimum width. Heights are the page's: the frame and the limits add
    /// `inset` to them, and the screen's cap is taken from the area left below the inset. The result is kept
    /// on the window's screen: bottom edge inside, then left and right, then the top edge inside, so that the
    /// title bar stays reachable. Sizes are never changed by that.
    [[nodiscard]] static Target computeTarget(State& state, const Request& request);
};

} // namespace hv
