/*
 * A 100 ms timer calls look(), which builds the page description with describe() and writes it
 * only when it differs from the last text successfully committed. describe() reads the report
 * model for tree, focus, hover and bin state. It reads the page's chart, legend list and collector
 * widgets for positions, which at() and box() map into window coordinates. Lines joins the fields
 * of each fact into one newline-terminated line.
 */
#include "report/ui/PageProbe.h"

#include "base/ByteSize.h"
#include "chart/ChartGeometry.h"
#include "chart/SunburstView.h"
#include "kit/PillButton.h"
#include "model/Source.h"
#include "report/ReportModel.h"
#include "report/ui/CollectedList.h"
#include "report/ui/CollectedRow.h"
#include "report/ui/CollectorView.h"
#include "report/ui/LegendList.h"
#include "report/ui/ReportView.h"
#include "report/ui/RunText.h"
#include "tree/FileTree.h"

#include <QAbstractButton>
#include <QApplication>
#include <QSaveFile>
#include <QTimer>

namespace hv {

namespace {

const char* kindName(SunburstSegment::Kind kind) {
    switch (kind) {
    case SunburstSegment::Kind::directory:
        return "directory";
    case SunburstSegment::Kind::file:
        return "file";
    case SunburstSegment::Kind::smallerObjects:
        return "smaller";
    case SunburstSegment::Kind::hiddenSpace:
        return "hidden";
    }
    return "?";
}

QByteArray number(uint64_t value) {
    return QByteArray::number(qulonglong(value));
}

QByteArray at(const QWidget& widget, QPointF local) {
    // Rounds the local point to whole pixels, then maps it into the top-level window's
    // coordinates. For example, (10.6, 3.2) in a child placed at (100, 50) in the window gives
    // "111\t53".
    const QPoint point = widget.mapTo(widget.window(), local.toPoint());
    return QByteArray::number(point.x()) + '\t' + QByteArray::number(point.y());
}

QByteArray box(const QWidget& widget, const QRect& local) {
    return at(widget, local.topLeft()) + '\t' + QByteArray::number(local.width()) + '\t' +
           QByteArray::number(local.height());
}

class Lines {
public:
    // Joins the fields with tabs and ends the line with a newline. For example, {"nodes", "42"}
    // appends "nodes\t42\n", and an empty list appends a bare newline.
    void add(std::initializer_list<QByteArray> fields) {
        bool first = true;
        for (const QByteArray& field : fields) {
            if (!first) m_text += '\t';
            m_text += field;
            first = false;
        }
        m_text += '\n';
    }
    [[nodiscard]] const QByteArray& text() const { return m_text; }

private:
    QByteArray m_text;
};

} // namespace

PageProbe::PageProbe(ReportView& page, QString path)
    : QObject(&page), m_page(page), m_path(std::move(path)), m_timer(new QTimer(this)) {
    connect(m_timer, &QTimer::timeout, this, &PageProbe::look);
    m_timer->start(100);
}

QByteArray PageProbe::describe() const {
    const ReportModel& report = *m_page.report();
    const FileTree& tree = report.tree();
    const auto pathOf = [&](std::optional<NodeRef> node) -> QByteArray {
        // A missing node, or one the tree no longer reports as valid, prints as "-" instead of a
        // path.
        if (!node || !tree.isValid(*node)) return QByteArray("-");
        return QByteArray::fromStdString(tree.pathBytes(*node));
    };
    Lines lines;
    lines.add(
        {"source", report.source() ? QByteArray::fromStdString(report.source()->id()) : QByteArray("-")});
    lines.add({"nodes", number(tree.nodeCount())});
    lines.add({"focus", pathOf(report.focus())});
    lines.add({"centre", number(report.displayedBytes()),
               QByteArray::fromStdString(ByteSize::string(report.displayedBytes()))});
    if (report.notice()) lines.add({"notice", report.notice()->toUtf8()});
    const auto keyOf = [&](std::optional<SegmentKey> key) -> QByteArray {
        if (!key) return QByteArray("-");
        switch (key->variant) {
        case SegmentKey::Variant::node:
            return pathOf(key->ref);
        case SegmentKey::Variant::smaller:
            return "smaller:" + pathOf(key->ref);
        case SegmentKey::Variant::hidden:
            return "hidden";
        }
        return "-";
    };
    lines.add({"selected", keyOf(report.chartHover()), keyOf(report.listHover())});
    // Reports keyboard focus only inside the page's own window; with focus elsewhere or nowhere,
    // no keyfocus line is written.
    if (const QWidget* focused = QApplication::focusWidget(); focused && focused->window() == m_page.window()) {
        QString name = focused->accessibleName();
        if (const auto* button = qobject_cast<const QAbstractButton*>(focused); button && name.isEmpty())
            name = button->text();
        lines.add({"keyfocus", focused->metaObject()->className(), name.isEmpty() ? QByteArray("-") : name.toUtf8()});
    }

    const SunburstView& chart = m_page.chart();
    if (chart.isVisible()) {
        const QSizeF size = chart.size();
        // Segment midpoints use the same geometry helpers as the chart: halfway along the angle
        // span and halfway between the ring's inner and outer radius, from the chart's centre at
        // the chart's scale.
        const double scale = ChartGeometry::chartScale(size);
        lines.add({"chart", at(chart, ChartGeometry::chartCenter(size))});
        for (const std::vector<SunburstSegment>& ring : chart.chartLayout().rings())
            for (const SunburstSegment& segment : ring) {
                const auto radii = ChartGeometry::ringRadii(segment.depth, scale);
                const QPointF middle = ChartGeometry::pointAt(ChartGeometry::chartCenter(size),
                                                              (segment.start + segment.end) / 2,
                                                              (radii.inner + radii.outer) / 2);
                lines.add({"segment", QByteArray::number(segment.depth), kindName(segment.kind),
                           pathOf(segment.node()), number(segment.size), at(chart, middle)});
            }
    }
    // The legend list is found by searching the legend slot's children, so no legend lines appear
    // when none exists there or it is hidden.
    if (const auto* list = m_page.legendSlot()->findChild<LegendList*>(); list && list->isVisible()) {
        const auto& rows = list->content().rows;
        for (size_t i = 0; i < rows.size(); ++i)
            lines.add({"legend", QByteArray::number(qulonglong(i)), pathOf(rows[i].segment.node()),
                       number(rows[i].segment.size),
                       QByteArray::fromStdString(ByteSize::string(rows[i].segment.size)),
                       at(*list, list->rowRect(i).center())});
    }
    if (const auto* bin = m_page.binSlot()->findChild<CollectorView*>()) {
        // The phase column is only "emptying" or "idle"; a finished emptying is reported
        // separately on the emptied line.
        const char* phase = report.deletionPhase().isBusy() ? "emptying" : "idle";
        lines.add({"bin", at(*bin, QRectF(bin->cardRect()).center()),
                   QByteArray::number(qulonglong(report.collected().size())), phase});
        lines.add({"binbox", box(*bin, bin->cardRect())});
        lines.add({"bintext", bin->titleText().text().toUtf8(), bin->captionText().text().toUtf8()});
        if (const ReportModel::DeletionPhase& emptied = report.deletionPhase();
            emptied.is(ReportModel::DeletionPhase::Case::finished))
            lines.add(
                {"emptied", number(emptied.freed()),
                 QByteArray(rawValue(emptied.mode()).data(), qsizetype(rawValue(emptied.mode()).size()))});
        if (bin->emptyButton().isVisible()) {
            lines.add({"empty", at(bin->emptyButton(), QRectF(bin->emptyButton().rect()).center())});
            lines.add({"emptybox", box(bin->emptyButton(), bin->emptyButton().rect())});
        }
        if (const auto* list = bin->findChild<CollectedList*>(); list && list->isVisible()) {
            const std::vector<CollectedRow*> rows = list->rows();
            for (size_t i = 0; i < rows.size(); ++i)
                if (rows[i]->isVisible())
                    lines.add({"binrow", QByteArray::number(qulonglong(list->firstShown() + i)),
                               QByteArray::fromStdString(rows[i]->item().path),
                               at(*rows[i], QRectF(rows[i]->rect()).center())});
        }
    }
    return lines.text();
}

void PageProbe::look() {
    // Nothing is written while the page is hidden or has no report, so the file keeps the last
    // description.
    if (!m_page.isVisible() || !m_page.report()) return;
    const QByteArray text = describe();
    if (text == m_written) return;
    // QSaveFile writes to a temporary file that commit() moves over the target, so a reader never
    // sees a half-written description.
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly)) return;
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(text);
    // m_written changes only after a successful commit, so a failed open or commit is retried on
    // the next tick while the text still differs.
    if (file.commit()) m_written = text;
}

} // namespace hv
