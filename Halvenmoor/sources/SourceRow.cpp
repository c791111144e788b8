/*
 * One row of the sources list for one source, showing an icon, the name with an optional star, a
 * subtitle, a status area and the action button. The status area is a stacked layout of four
 * pages: empty, failure text, scanning bar and usage bar. refresh() picks the page from the
 * source's state and kind and rereads every text whenever one of the source's signals fires.
 * Double-clicks and right-clicks go through SourceGestures. The row paints its own glass face, and
 * the list behind it draws the shadow through paintShadow().
 */
#include "sources/SourceRow.h"

#include "kit/AccessibleRoles.h"
#include "kit/GlassCard.h"
#include "kit/HoverFade.h"
#include "kit/ScanningBar.h"
#include "kit/UsageBar.h"
#include "look/AppFont.h"
#include "look/Appearance.h"
#include "look/ContinuousRect.h"
#include "look/Theme.h"
#include "model/Source.h"
#include "sources/FavoriteStar.h"
#include "sources/SourceActionButton.h"
#include "sources/SourceGestures.h"
#include "sources/SourceMenus.h"
#include "sources/SourceSubtitle.h"
#include "sources/SourceTexts.h"
#include "sources/SourcesMetrics.h"
#include "sources/ThemedText.h"

#include <QContextMenuEvent>
#include <QDir>
#include <QHBoxLayout>
#include <QPainter>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace hv {

namespace {

// The icon tile on the row's leading side: the source's icon on a rounded tile.
class RowIcon : public QWidget {
public:
    explicit RowIcon(std::shared_ptr<Source> source) : m_source(std::move(source)) {
        setFixedSize(44, 44);
        // Mouse events pass through the icon to the row, so a double-click or right-click on it
        // reaches SourceRow.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const bool dark = Appearance::currentIsDark();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // The tile is filled along a 12 px rounded path. The hairline follows a path inset by half
        // its 1 px width, with radius 11.5, so it stays inside the 44 px square.
        painter.fillPath(ContinuousRect::path(QRectF(rect()), 12), Theme::iconTile.color(dark));
        painter.setPen(QPen(Theme::hairline.color(dark), 1));
        painter.drawPath(ContinuousRect::path(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 11.5));
        // The pixmap is requested at the device pixel ratio so it stays sharp on dense screens. It
        // is drawn at offset 7 to be centred: (44 − 30) / 2 = 7.
        const QPixmap pixmap = m_source->icon().pixmap(QSize(30, 30), devicePixelRatioF());
        painter.drawPixmap(QRectF(7, 7, 30, 30), pixmap, QRectF(pixmap.rect()));
    }

private:
    std::shared_ptr<Source> m_source;
};

} // namespace

SourceRow::SourceRow(std::shared_ptr<Source> source, SourceCommands commands, double statusWidth,
                     QWidget* parent)
    : QWidget(parent), m_source(std::move(source)), m_commands(std::move(commands)),
      m_hover(new HoverFade(this)) {
    setObjectName(QString::fromStdString(m_source->id()));
    // For screen readers a group named after its source, around the source's texts and buttons.
    AccessibleRoles::set(*this, QAccessible::Grouping);
    setFixedHeight(int(SourcesMetrics::listRow));

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(18, 0, 18, 0);
    row->setSpacing(0);
    row->addWidget(new RowIcon(m_source));
    row->addSpacing(16);

    auto* text = new QVBoxLayout;
    text->setSpacing(3);
    auto* nameLine = new QHBoxLayout;
    nameLine->setSpacing(10);
    m_name = new ThemedText(AppFont::font(16, QFont::DemiBold), Theme::primaryText);
    // The name takes the stretch, but refresh() caps its maximum width at its size hint, so the
    // star sits right after the text instead of at the far end.
    nameLine->addWidget(m_name, 1);
    m_star = SourceGestures::star(*m_source, m_commands);
    if (m_star) nameLine->addWidget(m_star);
    nameLine->addStretch(0);
    text->addStretch();
    text->addLayout(nameLine);
    m_subtitle = new SourceSubtitle(1, 13);
    text->addWidget(m_subtitle);
    text->addStretch();
    row->addLayout(text, 1);
    row->addSpacing(20);

    m_status = new QWidget;
    // The status area passes mouse events through, so double-clicks and right-clicks on it reach
    // the row.
    m_status->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_pages = new QStackedLayout(m_status);
    // The page order gives the indices refresh() uses: 0 empty, 1 failure, 2 scanning, 3 usage.
    m_pages->addWidget(new QWidget);
    m_failure = new ThemedText(AppFont::font(12, QFont::Medium), Theme::warningText);
    m_failure->setAlignment(Qt::AlignRight);
    m_failure->setMaxLines(2);
    m_pages->addWidget(m_failure);
    auto* scanning = new QWidget;
    auto* scanningColumn = new QVBoxLayout(scanning);
    scanningColumn->setContentsMargins(0, 0, 0, 0);
    scanningColumn->setSpacing(8);
    scanningColumn->addStretch();
    m_scanning = new ScanningBar;
    scanningColumn->addWidget(m_scanning);
    m_scanningText = new ThemedText(AppFont::font(12), Theme::secondaryText);
    scanningColumn->addWidget(m_scanningText);
    scanningColumn->addStretch();
    m_pages->addWidget(scanning);
    auto* usage = new QWidget;
    auto* usageColumn = new QVBoxLayout(usage);
    usageColumn->setContentsMargins(0, 0, 0, 0);
    usageColumn->setSpacing(8);
    usageColumn->addStretch();
    m_usage = new UsageBar;
    usageColumn->addWidget(m_usage);
    auto* labels = new QHBoxLayout;
    m_used = new ThemedText(AppFont::font(12), Theme::secondaryText);
    m_used->setTabularDigits(true);
    m_free = new ThemedText(AppFont::font(12), Theme::primaryText);
    m_free->setTabularDigits(true);
    m_free->setAlignment(Qt::AlignRight);
    labels->addWidget(m_used);
    labels->addStretch();
    labels->addWidget(m_free);
    usageColumn->addLayout(labels);
    usageColumn->addStretch();
    m_pages->addWidget(usage);
    row->addWidget(m_status);
    row->addSpacing(22);
    // This must come after m_status exists. The width is rounded to whole pixels, so 140.6 becomes
    // 141.
    setStatusWidth(statusWidth);

    m_button = new SourceActionButton(m_source, m_commands, 58);
    auto* buttonBox = new QHBoxLayout;
    buttonBox->addStretch();
    buttonBox->addWidget(m_button);
    auto* buttonFrame = new QWidget;
    // The frame keeps at least 92 px for the button column, and the stretch pushes the button to
    // its right edge.
    buttonFrame->setMinimumWidth(92);
    buttonFrame->setLayout(buttonBox);
    buttonBox->setContentsMargins(0, 0, 0, 0);
    row->addWidget(buttonFrame);

    // Any of these signals recomputes every text and the status page.
    for (auto signal :
         {&Source::stateChanged, &Source::kindChanged, &Source::nameChanged, &Source::progressChanged,
          &Source::isFavoriteChanged, &Source::adminActivityChanged, &Source::adminErrorChanged,
          &Source::savedInfoChanged, &Source::scanDateChanged, &Source::isLoadingSavedChanged})
        connect(m_source.get(), signal, this, &SourceRow::refresh);
    // A new icon changes only the painting, so a repaint is enough.
    connect(m_source.get(), &Source::iconChanged, this, qOverload<>(&QWidget::update));
    refresh();
}

SourceRow::~SourceRow() = default;

void SourceRow::setStatusWidth(double width) {
    m_status->setFixedWidth(int(std::lround(width)));
}

int SourceRow::statusPage() const {
    return m_pages->currentIndex();
}

void SourceRow::refreshSubtitle() {
    m_subtitle->setSubtitle(
        SourceTexts::subtitle(*m_source, true, m_commands.now(), QDir::homePath().toStdString()));
}

void SourceRow::refresh() {
    m_name->setText(m_source->name());
    setAccessibleName(m_source->name());
    // Capping the width at the size hint keeps the stretch from widening the label, which would
    // push the star away from the name.
    m_name->setMaximumWidth(m_name->sizeHint().width());
    if (m_star) m_star->setOn(m_source->isFavorite());
    // The subtitle is recomputed against commands.now() on every refresh.
    refreshSubtitle();
    switch (m_source->state().kind()) {
    // failed and scanning show their page and return before the volume check; scanned and idle
    // fall through to it.
    case Source::State::Case::failed:
        m_failure->setText(m_source->state().message());
        m_pages->setCurrentIndex(1);
        return;
    case Source::State::Case::scanning:
        m_scanning->setProgress(m_source->progress());
        m_scanningText->setText(SourceTexts::scanningStatusText(*m_source));
        m_pages->setCurrentIndex(2);
        return;
    case Source::State::Case::scanned:
    case Source::State::Case::idle:
        break;
    }
    // Only kinds that carry volume info get the usage page. A null result shows the empty page.
    const VolumeInfo* volume = m_source->kind().volumeInfo();
    if (!volume) {
        m_pages->setCurrentIndex(0);
        return;
    }
    m_usage->setFraction(SourceTexts::usedFraction(*volume));
    m_usage->setSeverity(SourceTexts::severity(*volume));
    const SourceTexts::UsageLabels labels = SourceTexts::usageLabels(*volume);
    m_used->setText(labels.used);
    m_free->setText(labels.free);
    m_free->setColor(labels.freeColor);
    // The free-space label's weight and colour come from the usage labels, so both follow the
    // severity they report.
    m_free->setTextFont(AppFont::font(12, labels.freeIsBold ? QFont::DemiBold : QFont::Normal));
    m_pages->setCurrentIndex(3);
}

void SourceRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool dark = Appearance::currentIsDark();
    // The shadow falls outside the row: the list behind the rows paints it (SourceRow::paintShadow).
    GlassCard::paintFace(painter, QRectF(rect()), cornerRadius, false, dark);
    // At level 0 the second pass is skipped.
    if (const double level = m_hover->level(); level > 0) {
        painter.setOpacity(level);
        GlassCard::paintFace(painter, QRectF(rect()), cornerRadius, true, dark);
    }
}

void SourceRow::paintShadow(QPainter& painter, const QRectF& row, bool isDark) {
    GlassCard::paintShadow(painter, row, cornerRadius, isDark);
}

void SourceRow::mouseDoubleClickEvent(QMouseEvent* event) {
    // Only the left button counts. The action is deferred so that opening a report, which replaces
    // the page, happens after this handler returns.
    if (event->button() == Qt::LeftButton)
        SourceGestures::runLater(SourceMenus::rowDoubleClick, m_source, m_commands);
}

void SourceRow::contextMenuEvent(QContextMenuEvent* event) {
    // The row is the menu's parent, so the menu is also deleted with the row if it is still open.
    SourceGestures::popUpContextMenu(*m_source, m_commands, event->globalPos(), this);
}

} // namespace hv
