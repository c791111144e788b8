#pragma once

#include "delete/DeletionMode.h"
#include "kit/GlassCard.h"
#include "report/CollectorLook.h"

#include <QPointer>
#include <memory>
#include <vector>

class CollectedList;
class PillButton;
class RunText;
class Tween;
class WasteBinBadge;

namespace hv {
class AppModel;
class Environment;
class FileManagerActions;
class ReportModel;
class ReportView;
} // namespace hv

// The Waste bin panel at the foot of the report page's legend column: a card with the bin's badge, a title
// and caption, and the "Empty" or "Stop" button; while the pointer rests on it, the list of collected items
// unfolds upward above the header (the header stays at the card's foot, so the pointer stays on the panel).
// It takes drops of files (collected by path) and of "hv-collect:" payloads, with a highlight while a drag
// it takes is over it. Everything it shows comes from CollectorLook of the model's bin; everything it changes
// goes through the model. Holds no state but the hover and the drop highlight.
//
// `mode` is the deletion setting that "Empty" starts with; the page keeps it current with setMode(). The
// environment variable HV_COLLECTOR_EXPANDED (read from `environment` at construction and at every hover
// change) holds the panel hovered. The keyboard focus inside the panel unfolds the list as the pointer does,
// at once, so that Tab finds its rows.
// The model and the services must outlive the panel.
class CollectorView : public GlassCard {
    Q_OBJECT

public:
    CollectorView(hv::ReportModel& report, std::shared_ptr<const hv::Environment> environment,
                  std::shared_ptr<hv::FileManagerActions> fileManager, QWidget* parent = nullptr);
    ~CollectorView() override;

    // Puts a panel for the page's report into its bin slot, keeps the panel's mode on the app's deletion
    // setting, and makes the chart a source of "hv-collect:" drags (with the chip) and a target of
    // "hv-uncollect:" drops. The page owns the panel; `app` must outlive it.
    static CollectorView* install(hv::ReportView& page, hv::AppModel& app);

    void setMode(hv::DeletionMode mode);
    [[nodiscard]] hv::DeletionMode mode() const { return m_mode; }

    [[nodiscard]] bool isHovered() const { return m_hovered; }
    // The parts Tab goes through, in order: the header (Stop or Empty), then the list's rows.
    [[nodiscard]] std::vector<QWidget*> focusGroups() const { return {m_header, m_listBlock}; }
    // The list's rows as Tab stops (none while it is folded).
    [[nodiscard]] QWidget* rowsGroup() const { return m_listBlock; }
    [[nodiscard]] bool isDropTargeted() const { return m_dropTargeted; }
    [[nodiscard]] bool isExpanded() const { return m_look.expanded; }
    // What is drawn now.
    [[nodiscard]] const hv::CollectorLook& look() const { return m_look; }

    // The pointer entered or left (ignored while HV_COLLECTOR_EXPANDED is set); public for the page's
    // scripted runs and the contact sheet.
    void setHovered(bool hovered);
    // A drag the panel takes is over it (the drop handlers write it; public for the contact sheet).
    void setDropTargeted(bool targeted);

    [[nodiscard]] WasteBinBadge& badge() const { return *m_badge; }
    [[nodiscard]] CollectedList& list() const { return *m_list; }
    [[nodiscard]] RunText& titleText() const { return *m_title; }
    [[nodiscard]] RunText& captionText() const { return *m_caption; }
    [[nodiscard]] PillButton& stopButton() const { return *m_stop; }
    [[nodiscard]] PillButton& emptyButton() const { return *m_empty; }
    // The list block's height now (0 folded; grows to CollectorLook::listHeight while unfolding).
    [[nodiscard]] int listBlockHeight() const;
    // The whole text of the title or caption at `at` (panel coordinates) when it is cut there, which its
    // tooltip then shows; empty elsewhere.
    [[nodiscard]] QString fullTextAt(QPoint at) const;

    static constexpr qreal cornerRadius = 22;
    // The header row's least height; it grows when its texts need more lines.
    static constexpr int headerHeight = 76;

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void refresh();
    [[nodiscard]] bool heldOpen() const;
    [[nodiscard]] bool insideCard(QPointF at) const;
    void placeListBlock();
    // Makes the header row as high as its texts need at their present width (never below headerHeight).
    void fitHeader();

    hv::ReportModel& m_report;
    // The model whose notice the pointer holds, while it rests on the panel.
    QPointer<hv::ReportModel> m_holdingNotice;
    std::shared_ptr<const hv::Environment> m_environment;
    std::shared_ptr<hv::FileManagerActions> m_fileManager;
    hv::DeletionMode m_mode = hv::DeletionMode::moveToTrash;
    bool m_hovered = false;
    bool m_dropTargeted = false;
    bool m_fitQueued = false;
    hv::CollectorLook m_look;
    bool m_focusWithin = false;

    QWidget* m_listBlock;
    CollectedList* m_list;
    QWidget* m_separator;
    WasteBinBadge* m_badge;
    QWidget* m_header;
    RunText* m_title;
    RunText* m_caption;
    PillButton* m_stop;
    PillButton* m_empty;
    Tween* m_unfold;
};
