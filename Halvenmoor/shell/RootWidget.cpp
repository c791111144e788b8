/*
 * Hosts the one page that the model's state calls for and swaps it when that state changes.
 * refreshPage() turns the model into a PageKey (kind, source id, report and size-units version)
 * and does nothing when the key is unchanged. When a new report of the same source arrives, it
 * hands the report to the existing page if the factory accepts it; otherwise it builds a new page
 * through the PageFactory. Model signals and the watched source's stateChanged all lead to
 * refreshPage(). Separately, m_controller hears which page is shown, how many sources there are
 * and whether the grid is shown. It animates except on the first showing, which waits for the
 * window's first sizing.
 */
#include "shell/RootWidget.h"

#include "look/Appearance.h"
#include "look/Theme.h"
#include "model/ReportHandle.h"
#include "shell/PageFactory.h"

#include <QPainter>
#include <QVBoxLayout>

namespace hv {

RootWidget::RootWidget(AppModel& model, PageFactory& pages, std::function<bool()> updateRequired,
                       std::function<void()> afterFirstSizing, QWidget* parent)
    : QWidget(parent), m_model(&model), m_pages(pages), m_updateRequired(std::move(updateRequired)),
      m_afterFirstSizing(std::move(afterFirstSizing)), m_layout(new QVBoxLayout(this)),
      m_lastCount(model.sources().size()), m_lastGrid(model.showsGrid()) {
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    setMinimumSize(480, 120);
    // The widget promises to paint every pixel, and paintEvent fills them all with the theme's
    // background.
    setAttribute(Qt::WA_OpaquePaintEvent);

    connect(&model, &AppModel::pageChanged, this, [this] {
        refreshPage();
        // The page is swapped before the controller hears of it, with animation on.
        if (m_model)
            m_controller.showPage(m_model->page(), qint64(m_model->sources().size()), m_model->showsGrid(),
                                  true);
    });
    connect(&model, &AppModel::sourcesChanged, this, &RootWidget::sourcesChanged);
    connect(&model, &AppModel::volumesLayoutChanged, this, &RootWidget::layoutMayHaveChanged);
    connect(&model, &AppModel::sizeUnitsVersionChanged, this, &RootWidget::refreshPage);
    // An update screen held back by an emptying comes up as soon as the emptying ends.
    connect(&model, &AppModel::isDeletingChanged, this, &RootWidget::refreshPage);
    refreshPage();
}

RootWidget::PageKey RootWidget::chooseKey() const {
    PageKey key;
    // Without a model, the key stays empty and no page is shown.
    if (!m_model) return key;
    key.sizeUnits = m_model->sizeUnitsVersion();
    // A running emptying keeps its page until it ends.
    if (m_updateRequired && m_updateRequired() && !m_model->isDeleting()) {
        key.kind = PageKey::Kind::updateRequired;
        return key;
    }
    const auto& id = m_model->page().reportSourceId();
    if (!id) {
        key.kind = PageKey::Kind::sources;
        return key;
    }
    // The id is kept even when the source is missing below. The key then stays empty in kind but
    // still differs from a sources key, and the page area stays blank.
    key.sourceId = *id;
    const std::shared_ptr<Source> source = m_model->source(*id);
    if (!source) return key;
    // The report model is made when first asked for: a scan that just finished has none yet.
    const auto known = m_model->reports().find(*id);
    const std::shared_ptr<ReportHandle> report =
        known != m_model->reports().end() && known->second ? known->second : m_model->reportModel(source);
    if (!report) return key;
    key.kind = PageKey::Kind::report;
    // The raw pointer is used only to compare keys: a different report object of the same source
    // gives a different key.
    key.report = report.get();
    return key;
}

void RootWidget::watchSource(const std::string& id) {
    const std::shared_ptr<Source> source = m_model && !id.empty() ? m_model->source(id) : nullptr;
    // Asking for the same source again keeps the existing connection; any other change drops it
    // first.
    if (source.get() == m_watched.data()) return;
    disconnect(m_sourceWatch);
    m_watched = source.get();
    if (source) m_sourceWatch = connect(source.get(), &Source::stateChanged, this, &RootWidget::refreshPage);
}

void RootWidget::refreshPage() {
    const PageKey key = chooseKey();
    watchSource(key.sourceId);
    // Equal keys mean the page on screen is already the right one.
    if (m_key && *m_key == key) return;
    // A new report of the source on screen (its tree was replaced) goes to the page, which keeps its state.
    if (m_page && m_key && m_key->kind == PageKey::Kind::report && key.kind == PageKey::Kind::report &&
        m_key->sourceId == key.sourceId && m_key->sizeUnits == key.sizeUnits &&
        m_pages.showReport(*m_page, m_model->reports().at(key.sourceId))) {
        m_key = key;
        return;
    }
    m_key = key;
    // The old page leaves the layout and is hidden at once but deleted later, because the refresh
    // can run inside a handler of that very page, such as the report page's back button.
    if (m_page) {
        m_layout->removeWidget(m_page);
        m_page->hide();
        m_page->deleteLater();
        m_page = nullptr;
    }
    std::unique_ptr<QWidget> page;
    switch (key.kind) {
    case PageKey::Kind::updateRequired:
        page = m_pages.updateRequiredPage(*m_model);
        break;
    case PageKey::Kind::sources:
        page = m_pages.sourcesPage(*m_model);
        break;
    case PageKey::Kind::report: {
        const auto source = m_model->source(key.sourceId);
        page = m_pages.reportPage(*m_model, source, m_model->reports().at(key.sourceId));
        break;
    }
    // An empty key leaves no page, so only the background shows.
    case PageKey::Kind::empty:
        break;
    }
    if (page) {
        // addWidget reparents the released page to this widget, which then owns it.
        m_page = page.release();
        m_layout->addWidget(m_page);
        m_page->show();
    }
}

void RootWidget::sourcesChanged() {
    // A report page whose source left (or came back) shows something else.
    refreshPage();
    layoutMayHaveChanged();
}

void RootWidget::layoutMayHaveChanged() {
    if (!m_model) return;
    const size_t count = m_model->sources().size();
    const bool grid = m_model->showsGrid();
    const bool changed = count != m_lastCount || grid != m_lastGrid;
    m_lastCount = count;
    m_lastGrid = grid;
    // The controller hears only real changes, and none while a report is shown.
    if (changed && !m_model->page().isReport())
        m_controller.showPage(AppModel::Page::sources(), qint64(count), grid, true);
}

void RootWidget::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Only the first showing attaches the controller, since the window can be hidden and shown
    // again.
    if (m_attached) return;
    m_attached = true;
    m_controller.attachWindow(window());
    // Queued so that it runs after the first layout has sized the window. This first page is shown
    // without animation, and afterFirstSizing runs right after it.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (m_model)
                m_controller.showPage(m_model->page(), qint64(m_model->sources().size()),
                                      m_model->showsGrid(), false);
            if (m_afterFirstSizing) m_afterFirstSizing();
        },
        Qt::QueuedConnection);
}

void RootWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Theme::background.color(Appearance::currentIsDark()));
}

} // namespace hv
