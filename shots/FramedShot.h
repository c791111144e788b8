#pragma once

#include <QSize>
#include <QString>

class QWidget;

// A caption over a piece of a sheet, in a new unparented box that takes ownership of content. A valid size
// fixes the content's size; otherwise it keeps its own.
[[nodiscard]] QWidget* framedShot(const QString& title, QWidget* content, QSize size = {});
