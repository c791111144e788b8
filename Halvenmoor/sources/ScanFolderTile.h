#pragma once

#include <QAbstractButton>

class HoverFade;

namespace hv {

/// The last tile of the tile row: a dashed circle with a folder-and-plus symbol and "Scan a folder…",
/// brighter under the pointer (0.15 s ease-out). A click is the button's clicked().
class ScanFolderTile : public QAbstractButton {
    Q_OBJECT
public:
    explicit ScanFolderTile(QWidget* parent = nullptr);
    [[nodiscard]] QSize sizeHint() const override { return {230, 290}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    HoverFade* m_hover;
};

} // namespace hv
