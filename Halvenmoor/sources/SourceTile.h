#pragma once

#include "sources/SourceCommands.h"

#include <QWidget>
#include <memory>

class HoverFade;

namespace hv {

class FavoriteStar;
class Source;
class SourceActionButton;
class SourceSubtitle;
class ThemedText;
class UsageRing;

/// One source in the tile row: its ring, name (one line, shortened in the middle) with a folder's star, the
/// subtitle without scan age, a status line (failure, scanning text or a volume's free space) and the action
/// button at the bottom. Hover fades in a rounded background; a click opens the report or scans (nothing
/// while scanning); the context menu offers the source's commands.
class SourceTile : public QWidget {
    Q_OBJECT
public:
    SourceTile(std::shared_ptr<Source> source, SourceCommands commands, QWidget* parent = nullptr);
    ~SourceTile() override;
    [[nodiscard]] const std::shared_ptr<Source>& source() const { return m_source; }
    [[nodiscard]] FavoriteStar* star() const { return m_star; }
    [[nodiscard]] ThemedText* status() const { return m_status; }
    [[nodiscard]] SourceSubtitle* subtitle() const { return m_subtitle; }
    [[nodiscard]] SourceActionButton* actionButton() const { return m_button; }
    [[nodiscard]] UsageRing* ring() const { return m_ring; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void refresh();

    std::shared_ptr<Source> m_source;
    SourceCommands m_commands;
    UsageRing* m_ring;
    ThemedText* m_name;
    FavoriteStar* m_star = nullptr;
    SourceSubtitle* m_subtitle;
    ThemedText* m_status;
    SourceActionButton* m_button;
    HoverFade* m_hover;
    bool m_pressed = false;
};

} // namespace hv
