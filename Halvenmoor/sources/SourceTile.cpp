/*
 * Builds one tile of the tile row as a column: usage ring, centred name with an optional star,
 * two-line subtitle, status line, and the action button pushed to the bottom by a stretch. The
 * constructor connects each listed Source change signal to refresh and then calls it once; refresh
 * rewrites every text, colour and font from SourceTexts. The tile draws only its hover background,
 * faded by HoverFade's level. A left press followed by a left release inside the tile starts the
 * tap action; the context menu comes from SourceGestures.
 */
#include "sources/SourceTile.h"

#include "kit/AccessibleRoles.h"
#include "kit/HoverFade.h"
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
#include "sources/ThemedText.h"
#include "sources/UsageRing.h"

#include <QContextMenuEvent>
#include <QDir>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace hv {

SourceTile::SourceTile(std::shared_ptr<Source> source, SourceCommands commands, QWidget* parent)
    : QWidget(parent), m_source(std::move(source)), m_commands(std::move(commands)),
      m_hover(new HoverFade(this)) {
    // The object name carries the source id, so the tile can be looked up by its source.
    setObjectName(QString::fromStdString(m_source->id()));
    // For screen readers a group named after its source, around the source's texts and buttons.
    AccessibleRoles::set(*this, QAccessible::Grouping);
    setAttribute(Qt::WA_Hover);
    // Ignored width lets SourcesGrid's setGeometry set the width directly.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Expanding);

    auto* column = new QVBoxLayout(this);
    // The ring's widget reaches 4.5 beyond its 132-px frame, which sits 14 below the top.
    column->setContentsMargins(14, 14 - 4, 14, 6);
    column->setSpacing(0);
    m_ring = new UsageRing(m_source);
    column->addWidget(m_ring, 0, Qt::AlignHCenter);
    column->addSpacing(18 - 5);

    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(10);
    // Stretches on both sides centre the name and star as one group.
    titleRow->addStretch();
    m_name = new ThemedText(AppFont::font(16, QFont::Bold), Theme::primaryText);
    m_name->setElideMode(Qt::ElideMiddle);
    m_name->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    titleRow->addWidget(m_name, 1);
    // The star may be null, in which case the row holds only the name.
    m_star = SourceGestures::star(*m_source, m_commands);
    if (m_star) titleRow->addWidget(m_star);
    titleRow->addStretch();
    column->addLayout(titleRow);
    column->addSpacing(4);

    // Two centred lines at 13 px, wrapping with the scan age left out.
    m_subtitle = new SourceSubtitle(2, 13);
    column->addWidget(m_subtitle);
    column->addSpacing(6);
    m_status = new ThemedText(AppFont::font(13), Theme::secondaryText);
    m_status->setAlignment(Qt::AlignHCenter);
    m_status->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    column->addWidget(m_status);
    // The stretch takes any spare height, so the button stays at the bottom whatever the texts'
    // heights.
    column->addStretch(1);
    column->addSpacing(14);
    m_button = new SourceActionButton(m_source, m_commands, 104);
    column->addWidget(m_button, 0, Qt::AlignHCenter);

    for (auto signal : {&Source::stateChanged, &Source::kindChanged, &Source::nameChanged,
                        &Source::isFavoriteChanged, &Source::adminActivityChanged, &Source::adminErrorChanged,
                        &Source::savedInfoChanged, &Source::scanDateChanged, &Source::isLoadingSavedChanged})
        connect(m_source.get(), signal, this, &SourceTile::refresh);
    refresh();
}

SourceTile::~SourceTile() = default;

void SourceTile::refresh() {
    m_name->setText(m_source->name());
    setAccessibleName(m_source->name());
    // The name row is as wide as its text allows, so that a star follows the name closely.
    m_name->setMaximumWidth(m_name->sizeHint().width());
    if (m_star) m_star->setOn(m_source->isFavorite());
    m_subtitle->setSubtitle(
        SourceTexts::subtitle(*m_source, false, m_commands.now(), QDir::homePath().toStdString()));
    const SourceTexts::TileStatus status = SourceTexts::tileStatus(*m_source);
    using Style = SourceTexts::TileStatus::Style;
    m_status->setText(status.text);
    m_status->setColor(status.color);
    // A failure may take two lines in a smaller medium font; free space uses demi-bold tabular
    // digits; scanning text stays at regular 13 px.
    m_status->setMaxLines(status.style == Style::failure ? 2 : 1);
    m_status->setTabularDigits(status.style == Style::freeSpace);
    m_status->setTextFont(status.style == Style::failure     ? AppFont::font(12, QFont::Medium)
                          : status.style == Style::freeSpace ? AppFont::font(13, QFont::DemiBold)
                                                             : AppFont::font(13));
    // An empty status, as for an idle or scanned folder, is hidden so it takes no room.
    m_status->setVisible(!status.text.isEmpty());
}

void SourceTile::paintEvent(QPaintEvent*) {
    const double level = m_hover->level();
    // At zero level nothing is painted, so a tile not under the pointer shows no background.
    if (level <= 0) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(level);
    // The background is inset 6 px on each side, with 20-px rounded corners, and painted at the
    // hover level's opacity.
    painter.fillPath(ContinuousRect::path(QRectF(rect()).adjusted(6, 0, -6, 0), 20),
                     Theme::hoverFill.color(Appearance::currentIsDark()));
}

void SourceTile::mousePressEvent(QMouseEvent* event) {
    // Only a left press arms the click; accepting the press keeps it from reaching the parent.
    m_pressed = event->button() == Qt::LeftButton;
    event->accept();
}

void SourceTile::mouseReleaseEvent(QMouseEvent* event) {
    // A release counts as a click only after an armed press, with the left button, and inside the
    // tile, so dragging out cancels it.
    const bool click =
        m_pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    m_pressed = false;
    if (click) SourceGestures::runLater(SourceMenus::tileTap, m_source, m_commands);
}

void SourceTile::contextMenuEvent(QContextMenuEvent* event) {
    SourceGestures::popUpContextMenu(*m_source, m_commands, event->globalPos(), this);
}

} // namespace hv
