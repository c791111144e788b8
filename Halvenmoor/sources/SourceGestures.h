#pragma once

#include "sources/SourceCommands.h"
#include "sources/SourceMenus.h"

#include <memory>

class QPoint;
class QWidget;

namespace hv {

class FavoriteStar;
class Source;

/// What a source's tile and row share in answer to the pointer: a folder's star, the action of a click and
/// the context menu.
namespace SourceGestures {

/// A folder source's star, set as the source is now, that runs `toggleFavorite` when clicked; null for any
/// other source. The caller's layout takes ownership.
[[nodiscard]] FavoriteStar* star(const Source& source, const SourceCommands& commands);
/// Runs what `decide` picks for the source at that moment, on the next turn of the event loop: opening a
/// report replaces the page the clicked widget is on. Nothing when the source is gone by then.
void runLater(SourceMenus::TapAction (*decide)(const Source&), const std::shared_ptr<Source>& source,
              const SourceCommands& commands);
/// Pops up the source's context menu at `globalPos`, owned by `parent` and deleted when it closes.
void popUpContextMenu(const Source& source, const SourceCommands& commands, const QPoint& globalPos,
                      QWidget* parent);

} // namespace SourceGestures

} // namespace hv
