#include "report/ui/LegendView.h"

#include "kit/SnapshotFade.h"
#include "kit/ThinScrollBar.h"
#include "look/Appearance.h"
#include "look/Motion.h"
#include "look/Tween.h"
#include "model/Source.h"
#include "report/ReportModel.h"
#include "report/ui/CompositionBar.h"
#include "report/ui/LegendHeader.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <cmath>

namespace hv {

LegendView::LegendView(std::shared_ptr<ReportModel> report, QWidget* parent)
    : GlassCard(22, false, parent), m_report(std::move(report)), m_height(new Tween(0, this)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_header = new LegendHeader(this);
    column->addWidget(m_header);

    m_barBox = new QWidget(this);
    auto* barRow = new QHBoxLayout(m_barBox);
    barRow->setContentsMargins(20, 12, 20, 0);
    m_bar = new CompositionBar(m_barBox);
    barRow->addWidget(m_bar);
    column->addWidget(m_barBox);

    m_scroll = new QScrollArea(this);
    // The list inside takes the keyboard; the frame around it is no stop of its own.
    m_scroll->setFocusPolicy(Qt::NoFocus);
    //: What the legend's scroll bar scrolls, for screen readers
    ThinScrollBar::install(*m_scroll, tr("Legend"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setWidgetResizable(true);
    m_scroll->setAutoFillBackground(false);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_scroll->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_list = new LegendList(*m_report, m_scroll);
    m_scroll->setWidget(m_list);
    // setWidget() makes the widget fill its background; the rows sit on the card.
    m_list->setAutoFillBackground(false);
    // The list takes the card's room before the stretch does, up to its rows' height.
    column->addWidget(m_scroll, 1);
    column->addStretch(0);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);

    connect(m_list, &LegendList::contentHeightChanged, this, &LegendView::fitListHeight);
    connect(m_height, &Tween::valueChanged, this, [this] {
        updateGeometry();
        // The list shows no scroll bar while the card's height only passes by.
        if (!m_height->isMoving()) m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    });
    // Scrolling moves rows under a resting pointer: the hover follows as if the pointer had moved.
    connect(m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        if (m_list->underMouse()) m_list->hoverAt(m_list->mapFromGlobal(QCursor::pos()));
    });

    ReportModel* r = m_report.get();
    for (auto signal :
         {&ReportModel::layoutVersionChanged, &ReportModel::chartHoverChanged, &ReportModel::listHoverChanged,
          &ReportModel::focusChanged, &ReportModel::subsetStartChanged})
        connect(r, signal, this, &LegendView::scheduleRebuild);
    connect(r->source().get(), &Source::nameChanged, this, &LegendView::scheduleRebuild);
    connect(r->source().get(), &Source::kindChanged, this, &LegendView::scheduleRebuild);
    // Sizes read the unit names and separator when drawn, and they change only with a relayout or a
    // repaint; the appearance only repaints.
    if (Appearance* appearance = Appearance::current())
        connect(appearance, &Appearance::isDarkChanged, this, qOverload<>(&QWidget::update));
    rebuild();
}

void LegendView::setActions(Actions actions) {
    m_list->setActions(std::move(actions));
}

void LegendView::scheduleRebuild() {
    if (m_pending) return;
    m_pending = true;
    QMetaObject::invokeMethod(this, &LegendView::flush, Qt::QueuedConnection);
}

void LegendView::flush() {
    if (m_pending) rebuild();
}

const LegendContent& LegendView::content() {
    flush();
    return m_list->content();
}

void LegendView::rebuild() {
    m_pending = false;
    const LegendContent c = LegendContent::of(*m_report);
    const bool nodeChanged = m_node && *m_node != c.node && isVisible();
    if (nodeChanged) fadeOutShownNode();
    m_node = c.node;
    m_header->setTexts(c.name, c.summary);
    m_barBox->setVisible(c.isFolder);
    std::vector<SunburstSegment> segments;
    segments.reserve(c.rows.size());
    for (const LegendContent::Row& row : c.rows)
        segments.push_back(row.segment);
    m_bar->setContent(std::move(segments), double(c.barTotal), c.highlighted);
    m_list->setContent(c);
    fitListHeight();
    if (nodeChanged) m_height->animateTo(naturalHeight(), Tween::Eased{nodeChangeSeconds, Motion::easeOut()});
}

void LegendView::fadeOutShownNode() {
    // The face and the content as they are now, without the shadow, which stays put beneath: the new
    // content shows through only as the picture fades.
    const QRect face = cardRect();
    const qreal dpr = devicePixelRatioF();
    QPixmap picture(face.size() * dpr);
    picture.setDevicePixelRatio(dpr);
    picture.fill(Qt::transparent);
    {
        QPainter painter(&picture);
        GlassCard::paintFace(painter, QRectF(QPointF(0, 0), QSizeF(face.size())), radius(), false,
                             Appearance::currentIsDark());
    }
    for (QWidget* part : {static_cast<QWidget*>(m_header), m_barBox, static_cast<QWidget*>(m_scroll)})
        if (!part->isHidden())
            part->render(&picture, part->pos() - face.topLeft(), QRegion(), QWidget::DrawChildren);
    delete m_fade;
    m_fade = new SnapshotFade(this, face, std::move(picture), nodeChangeSeconds, Motion::easeOut());
    m_height->jumpTo(sizeHint().height());
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

void LegendView::fitListHeight() {
    // Never taller than its rows; shorter (and scrolling) when the column gives the card less room.
    m_scroll->setMaximumHeight(std::max(m_list->contentHeight(), 1));
    updateGeometry();
}

QSize LegendView::sizeHint() const {
    return {300, m_height->isMoving() ? int(std::round(m_height->value())) : naturalHeight()};
}

int LegendView::naturalHeight() const {
    const QMargins m = contentsMargins();
    int h = m_header->sizeHint().height() + m_list->contentHeight() + m.top() + m.bottom();
    if (!m_barBox->isHidden()) h += 12 + 8;
    return h;
}

} // namespace hv
