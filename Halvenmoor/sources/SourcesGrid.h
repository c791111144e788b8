#pragma once

#include "sources/SourceCommands.h"

#include <QPointer>
#include <QWidget>
#include <vector>

namespace hv {

class AppModel;
class ScanFolderTile;
class SourceTile;

/// The tile row: a tile per source, each followed by a thin separator, and the scan-folder tile, in equal
/// columns, 290 high with 24 of padding left and right. The page rebuilds it when the list changes.
class SourcesGrid : public QWidget {
    Q_OBJECT
public:
    SourcesGrid(AppModel& model, SourceCommands commands, QWidget* parent = nullptr);
    [[nodiscard]] const std::vector<SourceTile*>& tiles() const { return m_tiles; }
    [[nodiscard]] ScanFolderTile* scanFolderTile() const { return m_scanFolder; }

    /// The columns' rectangles in a row `width` wide for `sources` tiles: equal widths for the tiles and
    /// the scan-folder tile after the 1-px separators, all 290 high (the last is the scan-folder tile).
    [[nodiscard]] static std::vector<QRectF> columns(double width, int sources);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void place();

    std::vector<SourceTile*> m_tiles;
    ScanFolderTile* m_scanFolder;
};

} // namespace hv
