#pragma once

#include "kit/SnapshotFade.h"
#include "sources/SourceCommands.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

class QMimeData;
class QScrollArea;
class QVBoxLayout;
class PillButton;
class TopStrip;

namespace hv {

class AppModel;
class ScanAgeTicker;
class SourceRow;
class SourcesGrid;
class ThemedText;
class VolumesLayoutSwitch;

/// The start page: the 52-px top strip, the header ("Volumes", the count line, the layout switch while at
/// most 3 sources are listed) and either the tile row or the list of rows with the "Scan a folder…" bar.
/// A folder dropped on the page becomes a source (only the first dropped item, only an existing local
/// folder); a hint covers the page while a drag with URLs hovers over it. Rebuilds its tiles or rows when
/// the listed sources or the layout change; everything else follows the sources' own signals. A change
/// between tiles and rows cross-fades (0.25 s), and the layout switch fades in and out (0.2 s) as the
/// count crosses 4. The rows' scan ages move on with the time while the page is shown. Tab goes round the
/// layout switch, the tiles or rows (each source's star and buttons, "Scan a folder…") in reading order and
/// the strip's buttons (FocusOrder); coming on screen, the page gives the keyboard focus to the first of them
/// unless it holds it already. A rebuild leaves the keyboard on the same control of the same source, or of
/// the source that takes its place (KeptFocus), and the list where it was scrolled to.
class SourcesView : public QWidget {
    Q_OBJECT
public:
    /// The page of `model`; the model must outlive it. `commands` defaults to the model's own.
    explicit SourcesView(AppModel& model, QWidget* parent = nullptr);
    SourcesView(AppModel& model, SourceCommands commands, QWidget* parent = nullptr);
    ~SourcesView() override;

    /// What a drop does: false without URLs; else only the first URL counts, and when it names an existing
    /// local folder (links followed) `addFolder` gets its path (bytes). Anything else is taken (true) and
    /// adds nothing.
    static bool acceptFolderDrop(const QMimeData& data,
                                 const std::function<void(const std::string&)>& addFolder);

    [[nodiscard]] bool isDropTargeted() const { return m_dropTargeted; }
    [[nodiscard]] bool showsGrid() const { return m_grid != nullptr; }
    [[nodiscard]] SourcesGrid* grid() const { return m_grid; }
    [[nodiscard]] const std::vector<SourceRow*>& rows() const { return m_rows; }
    [[nodiscard]] VolumesLayoutSwitch* layoutSwitch() const { return m_switch; }
    [[nodiscard]] QString countText() const;
    /// Whether the line above the list's bottom bar is drawn.
    [[nodiscard]] bool showsBottomSeparator() const;
    /// The status column width the rows have now.
    [[nodiscard]] double statusWidth() const { return m_statusWidth; }
    /// The page's top strip, where the toolbar's items go.
    [[nodiscard]] TopStrip* topStrip() const { return m_strip; }
    [[nodiscard]] PillButton* scanFolderButton() const { return m_scanFolder; }
    /// The picture of the layout before the last change between tiles and rows while it fades out;
    /// null once it has.
    [[nodiscard]] SnapshotFade* layoutFade() const { return m_layoutFade; }
    [[nodiscard]] ScanAgeTicker* ageTicker() const { return m_ages; }
    /// The list's scroll area (null in the tile row).
    [[nodiscard]] QScrollArea* listScroll() const { return m_scroll; }

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    void rebuild(bool force = false);
    /// The tiles or the rows, in the order of the model's sources.
    [[nodiscard]] std::vector<QWidget*> sourceGroups() const;
    void setDropTargeted(bool targeted);
    void layoutRows();
    /// With HV_TRACE: the list's scroll range, its rows' region and the last row's rectangle in it.
    void traceList();

    QPointer<AppModel> m_model;
    SourceCommands m_commands;
    TopStrip* m_strip;
    ThemedText* m_count;
    VolumesLayoutSwitch* m_switch;
    QVBoxLayout* m_page;
    QWidget* m_content = nullptr;
    SourcesGrid* m_grid = nullptr;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_bottomBar = nullptr;
    PillButton* m_scanFolder = nullptr;
    std::vector<SourceRow*> m_rows;
    QWidget* m_hint;
    std::vector<std::string> m_shownIds;
    bool m_shownGrid = false;
    bool m_built = false;
    bool m_dropTargeted = false;
    double m_statusWidth = 220;
    QPointer<SnapshotFade> m_layoutFade;
    ScanAgeTicker* m_ages;
};

} // namespace hv
