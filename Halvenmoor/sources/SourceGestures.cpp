/*
 * Holds the helpers that tiles and rows share: making the favourite star, deferring a click's
 * action to the event loop, and popping up the context menu that SourceMenus builds.
 */
#include "sources/SourceGestures.h"

#include "kit/SplitButton.h"
#include "model/Source.h"
#include "sources/FavoriteStar.h"

#include <QCoreApplication>
#include <QMenu>

namespace hv::SourceGestures {

FavoriteStar* star(const Source& source, const SourceCommands& commands) {
    // Only folder sources get a star, so callers must handle null.
    if (!source.kind().isFolder()) return nullptr;
    auto* star = new FavoriteStar(source.isFavorite());
    // The star is the connection's context object, so the connection ends when the star is
    // deleted. The lambda captures the command and the id by value, and it skips an unset command.
    QObject::connect(star, &FavoriteStar::clicked, star,
                     [toggle = commands.toggleFavorite, id = source.id()] {
                         if (toggle) toggle(id);
                     });
    return star;
}

void runLater(SourceMenus::TapAction (*decide)(const Source&), const std::shared_ptr<Source>& source,
              const SourceCommands& commands) {
    // The call is queued on the application object, so it runs after the current event handler
    // returns. `decide` is applied only then, to the source's state at that moment.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [decide, weak = std::weak_ptr<Source>(source), commands] {
            if (const auto s = weak.lock()) SourceMenus::run(decide(*s), *s, commands);
        },
        Qt::QueuedConnection);
}

void popUpContextMenu(const Source& source, const SourceCommands& commands, const QPoint& globalPos,
                      QWidget* parent) {
    QMenu* menu = SplitButton::buildMenu(SourceMenus::contextMenuItems(source, commands), parent);
    // WA_DeleteOnClose frees each menu once it closes, so repeated right-clicks do not pile up
    // menus under the parent.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(globalPos);
}

} // namespace hv::SourceGestures
