#include "sources/SourcesView.h"

#include "kit/FocusOrder.h"
#include "kit/GlassCard.h"
#include "kit/Glyph.h"
#include "kit/PaintedSymbols.h"
#include "kit/PillButton.h"
#include "kit/SnapshotFade.h"
#include "kit/ThinScrollBar.h"
#include "kit/TopStrip.h"
#include "look/AppFont.h"
#include "look/Appearance.h"
#include "look/ContinuousRect.h"
#include "look/Theme.h"
#include "model/AppModel.h"
#include "model/ModelServices.h"
#include "platform/Log.h"
#include "sources/KeptFocus.h"
#include "sources/ScanAgeTicker.h"
#include "sources/ScanFolderTile.h"
#include "sources/SourceRow.h"
#include "sources/SourceTexts.h"
#include "sources/SourceTile.h"
#include "sources/SourcesGrid.h"
#include "sources/SourcesMetrics.h"
#include "sources/SourcesToolbar.h"
#include "sources/ThemedText.h"
#include "sources/VolumesLayoutSwitch.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QMimeData>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

namespace hv {

namespace {

// Covers the page while a drag with URLs hovers over it.
class DropHint : public QWidget {
public:
    explicit DropHint(QWidget* parent) : QWidget(parent) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        hide();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const bool dark = Appearance::currentIsDark();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor veil = Theme::background.color(dark);
        veil.setAlphaF(0.92f);
        painter.fillRect(rect(), veil);
        QColor accent = Theme::accent.color(dark);
        accent.setAlphaF(0.7f);
        QPen pen(accent, 2, Qt::CustomDashLine, Qt::FlatCap, Qt::MiterJoin);
        pen.setMiterLimit(10);
        pen.setDashPattern({8 / 2.0, 6 / 2.0});
        painter.setPen(pen);
        const QRectF box = QRectF(rect()).adjusted(32, 52, -32, -16);
        painter.drawPath(ContinuousRect::path(box.adjusted(1, 1, -1, -1), 19));
        const QFont font = AppFont::font(15, QFont::DemiBold);
        const QString label = SourcesView::tr("Drop the folder here to scan it", "Sources page: drop hint");
        const QFontMetricsF fm(font);
        const double symbol = 18;
        const double total = symbol + 6 + fm.horizontalAdvance(label);
        const double cy = height() / 2.0 + 13;
        const double x = (width() - total) / 2;
        const QColor fg = Theme::primaryText.color(dark);
        PaintedSymbols::paintFolderPlus(painter, QRectF(x, cy - symbol / 2, symbol, symbol), fg, veil);
        painter.setPen(fg);
        painter.setFont(font);
        painter.drawText(QRectF(x + symbol + 6, cy - fm.height() / 2, total, fm.height()),
                         Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, label);
    }
};

// The list's bottom bar; draws the separator line at its top while the list is long.
class BottomBar : public QWidget {
public:
    bool separator = false;

protected:
    void paintEvent(QPaintEvent*) override {
        if (!separator) return;
        QPainter painter(this);
        painter.fillRect(QRect(0, 0, width(), 1), Theme::separator.color(Appearance::currentIsDark()));
    }
};

// The list form's content: the scrolling rows above the bottom bar. The rows leave `overlap` below the last
// one for its shadow. While they all fit, the scroll area reaches that far under the bar (which draws nothing
// there), so the shadow shows and adds no scroll range: n rows in a region of n rows' height never scroll.
// Rows that do not fit scroll within the region above the bar.
class ListPage : public QWidget {
public:
    ListPage(QScrollArea* scroll, QWidget* bar, int overlap)
        : m_scroll(scroll), m_bar(bar), m_overlap(overlap) {
        scroll->setParent(this);
        bar->setParent(this);
        bar->raise();
    }
    // The height above the bar, where the rows show.
    [[nodiscard]] int rowsHeight() const { return std::max(0, height() - m_bar->height()); }

protected:
    void resizeEvent(QResizeEvent*) override {
        const int bar = m_bar->height();
        m_bar->setGeometry(0, height() - bar, width(), bar);
        const QWidget* rows = m_scroll->widget();
        const bool fits = !rows || rows->minimumSizeHint().height() <= rowsHeight() + m_overlap;
        m_scroll->setGeometry(0, 0, width(), rowsHeight() + (fits ? m_overlap : 0));
    }

private:
    QScrollArea* m_scroll;
    QWidget* m_bar;
    int m_overlap;
};

// The widget behind the rows: it paints each row's shadow, which reaches past the row into the gap and the
// next row, before the rows paint their faces over it.
class RowList : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const bool dark = Appearance::currentIsDark();
        for (const SourceRow* row : findChildren<SourceRow*>(Qt::FindDirectChildrenOnly))
            if (row->isVisible()) SourceRow::paintShadow(painter, QRectF(row->geometry()), dark);
    }
};

constexpr double layoutFadeSeconds = 0.25;

// The Tab stops inside `group`, in the order they were made (a new group is not laid out yet).
std::vector<QWidget*> stopsIn(QWidget* group) {
    std::vector<QWidget*> stops;
    const auto counts = [group](QWidget* w) {
        return (w->focusPolicy() & Qt::TabFocus) && w->isEnabled() && (w == group || w->isVisibleTo(group));
    };
    if (counts(group)) stops.push_back(group);
    for (QWidget* w : group->findChildren<QWidget*>())
        if (counts(w)) stops.push_back(w);
    return stops;
}

// A control as it is found again in a group made anew: its class and its place among the stops of its class.
struct ControlKey {
    QByteArray kind;
    int ordinal = 0;
};

ControlKey keyOf(QWidget* group, const QWidget* control) {
    ControlKey key{control->metaObject()->className(), 0};
    for (QWidget* w : stopsIn(group)) {
        if (w == control) break;
        if (key.kind == w->metaObject()->className()) ++key.ordinal;
    }
    return key;
}

// The control of `group` that `key` names, else the group's first stop.
QWidget* controlFor(QWidget* group, const ControlKey& key) {
    const std::vector<QWidget*> stops = stopsIn(group);
    int ordinal = 0;
    for (QWidget* w : stops)
        if (key.kind == w->metaObject()->className() && ordinal++ == key.ordinal) return w;
    return stops.empty() ? nullptr : stops.front();
}

std::vector<std::string> idsOf(const AppModel& model) {
    std::vector<std::string> ids;
    for (const auto& s : model.sources())
        ids.push_back(s->id());
    return ids;
}

} // namespace

SourcesView::SourcesView(AppModel& model, QWidget* parent)
    : SourcesView(model, SourceCommands::forModel(model), parent) {}

SourcesView::SourcesView(AppModel& model, SourceCommands commands, QWidget* parent)
    : QWidget(parent), m_model(&model), m_commands(std::move(commands)) {
    setAcceptDrops(true);
    setAutoFillBackground(false);
    m_page = new QVBoxLayout(this);
    m_page->setContentsMargins(0, 0, 0, 0);
    m_page->setSpacing(0);

    m_strip = new TopStrip;
    m_strip->addItem(new SourcesToolbar(model));
    m_page->addWidget(m_strip);

    auto* header = new QWidget;
    header->setFixedHeight(int(SourcesMetrics::header));
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(34, 0, 34, 0);
    headerRow->setSpacing(8);
    auto* title = new ThemedText(AppFont::font(28, QFont::Bold), Theme::primaryText);
    title->setText(tr("Volumes", "Sources page title"));
    title->setFixedWidth(title->sizeHint().width());
    headerRow->addWidget(title, 0, Qt::AlignTop);
    m_count = new ThemedText(AppFont::font(13), Theme::secondaryText);
    // Level with the title's baseline: the title's ascent less the count's.
    const int baseline =
        int(QFontMetrics(AppFont::font(28, QFont::Bold)).ascent() - QFontMetrics(AppFont::font(13)).ascent());
    auto* countBox = new QVBoxLayout;
    countBox->setContentsMargins(0, baseline, 0, 0);
    countBox->addWidget(m_count);
    countBox->addStretch();
    headerRow->addLayout(countBox);
    headerRow->addStretch(1);
    m_switch = new VolumesLayoutSwitch(model);
    auto* switchBox = new QVBoxLayout;
    // The switch's centre sits 4 px above the texts' baseline.
    const int titleBaseline = QFontMetrics(AppFont::font(28, QFont::Bold)).ascent();
    switchBox->setContentsMargins(10, std::max(0, titleBaseline - 4 - m_switch->height() / 2), 0, 0);
    switchBox->addWidget(m_switch);
    switchBox->addStretch();
    headerRow->addLayout(switchBox);
    m_page->addWidget(header);

    m_hint = new DropHint(this);
    m_ages = new ScanAgeTicker(model.services().scheduler, m_commands.now, this);

    connect(&model, &AppModel::sourcesChanged, this, [this] { rebuild(); });
    connect(&model, &AppModel::volumesLayoutChanged, this, [this] { rebuild(); });
    rebuild(true);
}

SourcesView::~SourcesView() = default;

QString SourcesView::countText() const {
    return m_count->text();
}

bool SourcesView::showsBottomSeparator() const {
    return m_bottomBar && static_cast<BottomBar*>(m_bottomBar)->separator;
}

void SourcesView::rebuild(bool force) {
    if (!m_model) return;
    const auto& sources = m_model->sources();
    const int64_t n = int64_t(sources.size());
    m_count->setText(SourceTexts::countText(sources));
    m_switch->setPresent(SourcesMetrics::showsLayoutSwitch(n), m_built);
    const std::vector<std::string> ids = idsOf(*m_model);
    const bool grid = m_model->showsGrid();
    if (!force && m_built && ids == m_shownIds && grid == m_shownGrid) return;
    if (m_built && grid != m_shownGrid && m_content && isVisible()) {
        // The picture includes a fade still under way, which the new one replaces.
        auto* fade = new SnapshotFade(this, m_content->geometry(), layoutFadeSeconds);
        delete m_layoutFade;
        m_layoutFade = fade;
    }
    if (traceEnabled()) {
        std::string line = grid ? "tiles:" : "rows:";
        for (const std::string& id : ids)
            line += " " + id;
        hvLog("sources", line);
    }
    // The keyboard stays with the source it was on, or goes to the one that takes its place: a list that is
    // built again as mounts come and go must not throw it out to the strip.
    QWidget* focused = QApplication::focusWidget();
    const bool held = focused && m_content && m_content->isAncestorOf(focused);
    std::optional<std::size_t> heldSource;
    ControlKey heldControl;
    bool heldScanFolder = false;
    const int scrolled = m_scroll ? m_scroll->verticalScrollBar()->value() : 0;
    if (held) {
        const std::vector<QWidget*> groups = sourceGroups();
        for (std::size_t i = 0; i < groups.size(); ++i) {
            if (groups[i] == focused || groups[i]->isAncestorOf(focused)) {
                heldSource = i;
                heldControl = keyOf(groups[i], focused);
            }
        }
        QWidget* scanFolder = m_grid ? static_cast<QWidget*>(m_grid->scanFolderTile()) : m_scanFolder;
        heldScanFolder = scanFolder && (scanFolder == focused || scanFolder->isAncestorOf(focused));
    }
    const std::vector<std::string> shownBefore = m_shownIds;

    m_built = true;
    m_shownIds = ids;
    m_shownGrid = grid;

    // The old controls go once the keyboard has a new one: hidden first, they would hand it on themselves.
    QWidget* old = m_content;
    if (old) m_page->removeWidget(old);
    m_grid = nullptr;
    m_scroll = nullptr;
    m_bottomBar = nullptr;
    m_scanFolder = nullptr;
    m_rows.clear();

    m_content = new QWidget;
    auto* column = new QVBoxLayout(m_content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    if (grid) {
        m_grid = new SourcesGrid(*m_model, m_commands);
        column->addWidget(m_grid);
        column->addStretch(1);
        column->addSpacing(int(SourcesMetrics::tileRowBottomPadding));
    } else {
        m_scroll = new QScrollArea;
        // The rows' controls take the keyboard; the frame around them is no stop of its own.
        m_scroll->setFocusPolicy(Qt::NoFocus);
        //: What the sources list's scroll bar scrolls, for screen readers
        ThinScrollBar::install(*m_scroll, tr("Volumes"));
        m_scroll->setFrameShape(QFrame::NoFrame);
        m_scroll->setWidgetResizable(true);
        m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_scroll->viewport()->setAutoFillBackground(false);
        m_scroll->viewport()->installEventFilter(this);
        auto* list = new RowList;
        list->setAutoFillBackground(false);
        auto* rows = new QVBoxLayout(list);
        // Room below the last row for its shadow (ListPage keeps it out of the scroll range); the sides
        // already leave more than it needs.
        const int shadowRoom = GlassCard::shadowMargins().bottom();
        rows->setContentsMargins(32, 0, 32, shadowRoom);
        rows->setSpacing(int(SourcesMetrics::rowSpacing));
        for (const auto& source : sources) {
            auto* row = new SourceRow(source, m_commands, m_statusWidth);
            m_rows.push_back(row);
            rows->addWidget(row);
        }
        rows->addStretch(1);
        m_scroll->setWidget(list);

        auto* bar = new BottomBar;
        bar->separator = SourcesMetrics::showsSeparator(n);
        bar->setFixedHeight(int(SourcesMetrics::bottomBar));
        auto* barRow = new QHBoxLayout(bar);
        barRow->setContentsMargins(32, 0, 32, 0);
        PillButtonStyle style;
        style.height = 30;
        style.horizontalPadding = 16;
        m_scanFolder =
            new PillButton(tr("Scan a folder…", "Sources page: the button that adds a folder"), style);
        m_scanFolder->setGlyph(Glyph::Folder);
        QPointer<AppModel> guarded = m_model;
        connect(m_scanFolder, &PillButton::clicked, this, [guarded] {
            if (guarded) guarded->chooseFolder();
        });
        barRow->addWidget(m_scanFolder, 0, Qt::AlignVCenter);
        barRow->addStretch(1);
        m_bottomBar = bar;
        column->addWidget(new ListPage(m_scroll, bar, shadowRoom), 1);
        connect(m_scroll->verticalScrollBar(), &QScrollBar::rangeChanged, this, &SourcesView::traceList);
    }
    m_page->addWidget(m_content, 1);
    layoutRows();
    m_ages->setRows(m_rows);
    if (m_scroll)
        connect(m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, m_ages, &ScanAgeTicker::refresh);
    m_hint->raise();

    if (held && isVisible()) {
        m_content->show();
        m_page->activate();
        QWidget* target = nullptr;
        if (heldSource) {
            const std::vector<QWidget*> groups = sourceGroups();
            if (const auto next = KeptFocus::successor(shownBefore, *heldSource, ids);
                next && *next < groups.size())
                target = controlFor(groups[*next], heldControl);
        } else if (heldScanFolder) {
            QWidget* scanFolder = m_grid ? static_cast<QWidget*>(m_grid->scanFolderTile()) : m_scanFolder;
            if (scanFolder) target = controlFor(scanFolder, {});
        }
        // Gone with nothing in its place: the first source, else whatever Tab finds first.
        if (!target && !sourceGroups().empty()) target = controlFor(sourceGroups().front(), {});
        if (m_scroll) m_scroll->verticalScrollBar()->setValue(scrolled);
        if (target) {
            target->setFocus(Qt::OtherFocusReason);
            if (m_scroll && m_scroll->widget()->isAncestorOf(target)) m_scroll->ensureWidgetVisible(target);
        }
    }
    if (old) {
        old->hide();
        old->deleteLater();
    }
    if (held && !(QApplication::focusWidget() && isAncestorOf(QApplication::focusWidget())))
        focusNextPrevChild(true);
}

std::vector<QWidget*> SourcesView::sourceGroups() const {
    if (m_grid) return {m_grid->tiles().begin(), m_grid->tiles().end()};
    return {m_rows.begin(), m_rows.end()};
}

void SourcesView::layoutRows() {
    if (!m_scroll) return;
    m_statusWidth = SourcesMetrics::statusWidth(m_scroll->viewport()->width());
    for (SourceRow* row : m_rows)
        row->setStatusWidth(m_statusWidth);
}

void SourcesView::traceList() {
    if (!traceEnabled() || !m_scroll || m_rows.empty()) return;
    // Once the layout has settled: the scroll range, the rows' region and the last row in it.
    QTimer::singleShot(0, this, [this] {
        if (!m_scroll || m_rows.empty()) return;
        const ListPage* page = static_cast<const ListPage*>(m_scroll->parentWidget());
        const SourceRow* last = m_rows.back();
        const QRect r(last->mapTo(m_scroll->viewport(), QPoint(0, 0)), last->size());
        hvLog("sources", QStringLiteral("list: rows=%1 range=%2 region=%3x%4 last=%5,%6,%7,%8")
                             .arg(m_rows.size())
                             .arg(m_scroll->verticalScrollBar()->maximum())
                             .arg(page->width())
                             .arg(page->rowsHeight())
                             .arg(r.x())
                             .arg(r.y())
                             .arg(r.width())
                             .arg(r.height())
                             .toStdString());
    });
}

bool SourcesView::eventFilter(QObject* watched, QEvent* event) {
    if (m_scroll && watched == m_scroll->viewport() && event->type() == QEvent::Resize) {
        layoutRows();
        m_ages->refreshLater();
        traceList();
    }
    return QWidget::eventFilter(watched, event);
}

void SourcesView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    m_ages->refreshLater();
    if (event->spontaneous()) return;
    // The keyboard stays on the page: the focus of the page left behind is gone with it.
    const QWidget* focused = QApplication::focusWidget();
    if (focused && isAncestorOf(focused)) return;
    // Where the list was scrolled to stays: the rows in sight are the ones whose ages move on.
    const int scrolled = m_scroll ? m_scroll->verticalScrollBar()->value() : 0;
    focusNextPrevChild(true);
    if (m_scroll) m_scroll->verticalScrollBar()->setValue(scrolled);
}

bool SourcesView::focusNextPrevChild(bool next) {
    // Source by source: a tile's star and buttons stand in rows of their own, which a reading order of the
    // whole page would interleave with the next tile's.
    std::vector<QWidget*> groups{m_switch};
    if (m_grid) {
        groups.insert(groups.end(), m_grid->tiles().begin(), m_grid->tiles().end());
        groups.push_back(m_grid->scanFolderTile());
    }
    groups.insert(groups.end(), m_rows.begin(), m_rows.end());
    groups.insert(groups.end(), {m_scanFolder, m_strip});
    return FocusOrder::move(groups, next);
}

void SourcesView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    m_ages->stop();
}

void SourcesView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    m_hint->setGeometry(rect());
}

void SourcesView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Theme::background.color(Appearance::currentIsDark()));
}

bool SourcesView::acceptFolderDrop(const QMimeData& data,
                                   const std::function<void(const std::string&)>& addFolder) {
    const QList<QUrl> urls = data.urls();
    if (urls.isEmpty()) return false;
    const QUrl& first = urls.first();
    if (!first.isLocalFile()) return true;
    const QString path = first.toLocalFile();
    const QFileInfo info(path);
    if (!info.exists() || !info.isDir()) return true;
    const QByteArray bytes = QFile::encodeName(path);
    if (addFolder) addFolder(std::string(bytes.constData(), size_t(bytes.size())));
    return true;
}

void SourcesView::setDropTargeted(bool targeted) {
    if (targeted == m_dropTargeted) return;
    m_dropTargeted = targeted;
    m_hint->setGeometry(rect());
    m_hint->setVisible(targeted);
    if (targeted) m_hint->raise();
}

void SourcesView::dragEnterEvent(QDragEnterEvent* event) {
    if (!event->mimeData()->hasUrls()) return event->ignore();
    event->acceptProposedAction();
    setDropTargeted(true);
}

void SourcesView::dragMoveEvent(QDragMoveEvent* event) {
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void SourcesView::dragLeaveEvent(QDragLeaveEvent*) {
    setDropTargeted(false);
}

void SourcesView::dropEvent(QDropEvent* event) {
    setDropTargeted(false);
    QPointer<AppModel> guarded = m_model;
    const bool taken = acceptFolderDrop(*event->mimeData(), [guarded](const std::string& path) {
        // Queued, so that the drag has ended before the page may change.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [guarded, path] {
                if (guarded) guarded->addFolder(path);
            },
            Qt::QueuedConnection);
    });
    if (taken)
        event->acceptProposedAction();
    else
        event->ignore();
}

} // namespace hv
