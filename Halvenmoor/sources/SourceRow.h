#pragma once

#include "sources/SourceCommands.h"

#include <QWidget>
#include <memory>

class QPainter;
class QRectF;
class HoverFade;
class QStackedLayout;
class ScanningBar;
class UsageBar;

namespace hv {

class FavoriteStar;
class Source;
class SourceActionButton;
class SourceSubtitle;
class ThemedText;

/// One source in the list: a 78-px card with the icon, the name (and a folder's star), the subtitle with
/// the scan age, a status column `statusWidth` wide (failure, scanning bar, usage bar with its labels, or
/// nothing for a folder) and the action button. The card brightens under the pointer; a double-click opens
/// the report or scans; the context menu offers the source's commands.
class SourceRow : public QWidget {
    Q_OBJECT
public:
    SourceRow(std::shared_ptr<Source> source, SourceCommands commands, double statusWidth,
              QWidget* parent = nullptr);
    ~SourceRow() override;
    void setStatusWidth(double width);
    /// Computes the subtitle again (its scan age moves on with the time); repaints only when it changed.
    void refreshSubtitle();
    [[nodiscard]] const std::shared_ptr<Source>& source() const { return m_source; }
    [[nodiscard]] FavoriteStar* star() const { return m_star; }
    [[nodiscard]] SourceSubtitle* subtitle() const { return m_subtitle; }
    [[nodiscard]] SourceActionButton* actionButton() const { return m_button; }
    [[nodiscard]] QWidget* statusColumn() const { return m_status; }
    /// The status column's page now: 0 empty, 1 failure, 2 scanning, 3 usage.
    [[nodiscard]] int statusPage() const;
    [[nodiscard]] ThemedText* usedLabel() const { return m_used; }
    [[nodiscard]] ThemedText* freeLabel() const { return m_free; }
    [[nodiscard]] UsageBar* usageBar() const { return m_usage; }

    /// The card's shadow around a row at `row`: rows sit closer than their shadows reach, so the list
    /// behind them paints every shadow first and the rows paint only their faces.
    static void paintShadow(QPainter& painter, const QRectF& row, bool isDark);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    static constexpr qreal cornerRadius = 20;

    void refresh();

    std::shared_ptr<Source> m_source;
    SourceCommands m_commands;
    ThemedText* m_name;
    FavoriteStar* m_star = nullptr;
    SourceSubtitle* m_subtitle;
    QWidget* m_status;
    QStackedLayout* m_pages;
    ThemedText* m_failure;
    ScanningBar* m_scanning;
    ThemedText* m_scanningText;
    UsageBar* m_usage;
    ThemedText* m_used;
    ThemedText* m_free;
    SourceActionButton* m_button;
    HoverFade* m_hover;
};

} // namespace hv
