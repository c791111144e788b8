#include "services/ui/SharePanel.h"

#include "kit/FocusRing.h"
#include "look/AppFont.h"
#include "look/Appearance.h"
#include "look/ContinuousRect.h"
#include "look/SproutShape.h"
#include "look/Theme.h"
#include "services/SharePerformer.h"
#include "services/ShareSites.h"
#include "services/ShareTarget.h"
#include "services/ui/DesktopShareEffects.h"
#include "services/ui/ShareTile.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace hv {

namespace {

constexpr int panelWidth = 320;

QLabel* label(const QString& text, int size, QFont::Weight weight, const DynamicColor& color,
              QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setFont(AppFont::font(size, weight));
    QPalette palette = l->palette();
    palette.setColor(QPalette::WindowText, color.color(Appearance::currentIsDark()));
    l->setPalette(palette);
    return l;
}

// The logo in the nudge header, 18 by 20.
class SproutMark final : public QWidget {
public:
    explicit SproutMark(QWidget* parent) : QWidget(parent) { setFixedSize(18, 20); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillPath(SproutShape::path(QRectF(rect())), Theme::accent.color(Appearance::currentIsDark()));
    }
};

// The preview: selectable, wrapped, never cut, on a rounded hover-fill background.
class PreviewLabel final : public QLabel {
public:
    using QLabel::QLabel;

protected:
    void paintEvent(QPaintEvent* event) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillPath(ContinuousRect::path(QRectF(rect()), 10),
                   Theme::hoverFill.color(Appearance::currentIsDark()));
        p.end();
        QLabel::paintEvent(event);
    }
};

} // namespace

SharePanel::SharePanel(ShareContent content, bool isNudge, Preferences& preferences,
                       std::shared_ptr<ShareEffects> effects, QWidget* parent)
    : QWidget(parent), m_content(content), m_isNudge(isNudge), m_preferences(preferences),
      m_effects(std::move(effects)) {
    setFixedWidth(panelWidth);
    if (!m_effects) m_effects = std::make_shared<DesktopShareEffects>(this);

    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(18, 18, 18, 18);
    stack->setSpacing(14);

    if (m_isNudge) {
        auto* header = new QHBoxLayout;
        header->setSpacing(10);
        header->addWidget(new SproutMark(this), 0, Qt::AlignVCenter);
        auto* lines = new QVBoxLayout;
        lines->setSpacing(2);
        //: Header of the share panel when the app suggests sharing
        m_title = label(tr("Enjoying Halvenmoor?"), 15, QFont::Bold, Theme::primaryText, this);
        lines->addWidget(m_title);
        //: Second line of the share panel's header when the app suggests sharing
        auto* subtitle = label(tr("Sharing it with a friend helps a small app grow."), 12, QFont::Normal,
                               Theme::secondaryText, this);
        subtitle->setWordWrap(true);
        lines->addWidget(subtitle);
        header->addLayout(lines, 1);
        stack->addLayout(header);
    } else {
        const QString title = m_content.kind == ShareContent::Kind::app
                                  //: Title of the share panel when sharing the app
                                  ? tr("Share Halvenmoor")
                                  //: Title of the share panel when sharing freed space
                                  : tr("Share your cleanup");
        m_title = label(title, 15, QFont::Bold, Theme::primaryText, this);
        stack->addWidget(m_title);
    }
    setAccessibleName(m_title->text());

    m_preview = new PreviewLabel(m_content.text() + QChar(' ') + ShareSites::linkText(), this);
    m_preview->setFont(AppFont::font(12));
    {
        QPalette palette = m_preview->palette();
        palette.setColor(QPalette::WindowText, Theme::secondaryText.color(Appearance::currentIsDark()));
        m_preview->setPalette(palette);
    }
    m_preview->setWordWrap(true);
    m_preview->setMargin(10);
    // Not a Tab stop: the Copy tile copies it, and a reader reads it as the label it is.
    m_preview->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_preview->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    stack->addWidget(m_preview);

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(12);
    int index = 0;
    for (const ShareTarget& target : ShareTarget::all()) {
        auto* tile = new ShareTile(target, this);
        connect(tile, &ShareTile::clicked, this, [this, tile] { share(tile); });
        grid->addWidget(tile, index / 4, index % 4);
        m_tiles.push_back(tile);
        ++index;
    }
    auto* gridRow = new QHBoxLayout;
    gridRow->addStretch();
    gridRow->addLayout(grid);
    gridRow->addStretch();
    stack->addLayout(gridRow);
    // A tile's ring runs round the whole tile in the grid's spacing, as a system ring lies outside its
    // control.
    FocusRing::ringChildren(*this, 3, 14);

    //: Footnote of the share panel before anything was copied
    m_footnote = label(tr("Facebook and LinkedIn only take the link; the text is copied for you to paste."),
                       11, QFont::Normal, Theme::tertiaryText, this);
    m_footnote->setWordWrap(true);
    stack->addWidget(m_footnote);
}

SharePanel::~SharePanel() = default;

QString SharePanel::titleText() const {
    return m_title->text();
}
QString SharePanel::previewText() const {
    return m_preview->text();
}
QString SharePanel::footnoteText() const {
    return m_footnote->text();
}

void SharePanel::share(ShareTile* tile) {
    if (performShare(m_content, tile->target(), m_preferences, *m_effects) && !m_copied) showCopied();
}

void SharePanel::showCopied() {
    m_copied = true;
    //: Footnote of the share panel once the text is on the clipboard
    m_footnote->setText(QStringLiteral("✓ ") + tr("Copied: paste it into your post."));
    QPalette palette = m_footnote->palette();
    palette.setColor(QPalette::WindowText, Theme::accentText.color(Appearance::currentIsDark()));
    m_footnote->setPalette(palette);
}

} // namespace hv
