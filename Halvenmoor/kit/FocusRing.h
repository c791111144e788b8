#pragma once

#include <QColor>
#include <QPainterPath>
#include <QRectF>

struct SrgbColor;
class QPainter;
class QWidget;

// The keyboard focus ring of the app's own controls: a 2-px line in the green of text and glyphs
// (Theme::accentText, 4.5:1 on the page and on cards in both appearances), drawn inside the widget along the
// shape it is given, so that no parent has to leave room for it.
//
// The ring shows only while the keyboard is in use: from the last key press in the app until the next press
// of a mouse button (a click that gives a button the focus shows no ring; Tab after it does). track() watches
// for both, once for the whole application, and repaints the focused widget when that changes. Main thread.
namespace FocusRing {

constexpr double width = 2;

// Starts watching key and button presses in the whole application; more calls change nothing. Needs the
// QApplication.
void track();

// Whether `widget` shows its ring now: it has the keyboard focus, and the keyboard is in use (never before
// track() was called: a picture of a page shows no ring unless a key was pressed in it).
[[nodiscard]] bool isShown(const QWidget& widget);

// The ring's colour; on an accent fill (a chosen segment) the colour of text on accent, which stands out
// there as the green does not.
[[nodiscard]] QColor color(bool isDark, bool onAccent = false);
// Whether the green stands out on `fill` (3:1).
[[nodiscard]] bool showsOver(const SrgbColor& fill, bool isDark);
// The ring's colour over `fill`: the green where it shows there, else `otherwise` (a control's label colour,
// which stands out on its fill by design).
[[nodiscard]] QColor colorOver(const SrgbColor& fill, bool isDark, const QColor& otherwise);
// Strokes the ring along `shape`, whose outline should lie `width` / 2 inside what the control covers.
void paint(QPainter& painter, const QPainterPath& shape, const QColor& color);
void paint(QPainter& painter, const QPainterPath& shape, bool isDark);
// The ring along a rounded rectangle of corner `radius` covering `area` (kept inside it).
void paint(QPainter& painter, const QRectF& area, double radius, bool isDark);
// Paints the ring along `area` when isShown(widget).
void paintIfShown(const QWidget& widget, QPainter& painter, const QRectF& area, double radius);
// For children drawn tight round their text (path crumbs): `container` paints the ring of its child that
// shows one, `margin` outside the child's rectangle, over its own painting, and repaints as the focus moves.
void ringChildren(QWidget& container, double margin, double radius);

} // namespace FocusRing
