#pragma once

#include <QAbstractButton>

class Tween;

namespace hv {

/// The last tile of the tile row: a dashed circle with a folder-and-plus symbol and "Scan a folder…",
/// brighter under the pointer (0.15 s ease-out). A click is the button's clicked().
class ScanFolderTile : public QAbstractButton {
    Q_OBJECT
public:
    explicit ScanFolderTile(QWidget* parent = nullptr);
    [[nodiscard]] double hoverLevel() const;
    [[nodiscard]] QSize sizeHint() const override { return {230, 290}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    Tween* m_hover;
};

} // namespace hv
