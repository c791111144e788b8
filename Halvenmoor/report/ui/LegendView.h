#pragma once

#include "kit/GlassCard.h"
#include "kit/SnapshotFade.h"
#include "report/LegendContent.h"
#include "report/ui/LegendList.h"

#include <QPointer>
#include <memory>
#include <optional>

class QScrollArea;
class Tween;

namespace hv {

class CompositionBar;
class LegendHeader;
class ReportModel;

/// The legend card beside the chart: a header naming one node with a one-line summary, the composition bar
/// of that node's direct contents (folders only), and a scrollable list of its ring's segments followed, at
/// a whole volume's root, by the available-space rows. It describes the chart's hovered node while there is
/// one and the focus otherwise; its own rows only highlight.
///
/// Follows the report: every change of a field it reads queues one rebuild (several changes in one model
/// operation rebuild once). The list is as tall as its rows and scrolls when the card gets less room.
/// When the node described changes (the chart's pointer moves onto a node or back to the focus) while the
/// card is on screen, what it showed fades out over nodeChangeSeconds (ease-out, on the shared frame
/// clock) above the new content, and its height eases to the new one; other changes show at once.
/// Holds the report by shared_ptr; the page supplies the context menu and the drag through the hooks.
class LegendView : public GlassCard {
    Q_OBJECT
public:
    using Actions = LegendList::Actions;

    explicit LegendView(std::shared_ptr<ReportModel> report, QWidget* parent = nullptr);

    void setActions(Actions actions);

    /// What is shown, brought up to date first if a rebuild is queued.
    [[nodiscard]] const LegendContent& content();
    /// Runs a queued rebuild now.
    void flush();
    /// Queues a rebuild; the page calls it when the size units or the decimal separator change, which the
    /// report does not announce.
    void scheduleRebuild();

    [[nodiscard]] LegendHeader& header() const { return *m_header; }
    [[nodiscard]] CompositionBar& bar() const { return *m_bar; }
    [[nodiscard]] LegendList& list() const { return *m_list; }
    [[nodiscard]] QScrollArea& scrollArea() const { return *m_scroll; }

    [[nodiscard]] QSize sizeHint() const override;

    static constexpr double nodeChangeSeconds = 0.12;
    /// The fading picture of the previous node's content, or null when none is fading.
    [[nodiscard]] const SnapshotFade* nodeFade() const { return m_fade; }

private:
    void rebuild();
    void fitListHeight();
    void fadeOutShownNode();
    [[nodiscard]] int naturalHeight() const;

    std::shared_ptr<ReportModel> m_report;
    LegendHeader* m_header;
    QWidget* m_barBox;
    CompositionBar* m_bar;
    QScrollArea* m_scroll;
    LegendList* m_list;
    Tween* m_height;
    QPointer<SnapshotFade> m_fade;
    std::optional<NodeRef> m_node;
    bool m_pending = false;
};

} // namespace hv
