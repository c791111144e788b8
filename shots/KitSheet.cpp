/*
 * Builds one page of the look kit for the appearance current at build time. It shows palette
 * swatches, pill buttons in five states, split buttons with segments and a menu, a top strip,
 * glass cards, usage and scanning bars, glyphs and digits. section() adds each heading and returns
 * an empty body, which the block after it fills through a layout. States are forced, not
 * interacted with: a synthetic enter event gives hover, setDown gives pressed and
 * setEnabled(false) gives disabled.
 */
#include "ShotSheet.h"
#include "WidgetPicture.h"

#include "kit/BrandMark.h"
#include "kit/GlassCard.h"
#include "kit/Glyph.h"
#include "kit/PillButton.h"
#include "kit/ScanningBar.h"
#include "kit/SegmentButton.h"
#include "kit/SplitButton.h"
#include "kit/TopStrip.h"
#include "kit/UsageBar.h"
#include "look/AppFont.h"
#include "look/Appearance.h"
#include "look/TabularText.h"
#include "look/Theme.h"

#include <QCoreApplication>
#include <QEnterEvent>
#include <QGridLayout>
#include <QMenu>
#include <QPainter>
#include <QVBoxLayout>
#include <cmath>
#include <limits>

namespace {

// A line of text in a palette colour, resolved when painted.
class Text : public QWidget {
public:
    // The fixed vertical policy keeps a Text at its hint's height in a layout, and the colour is
    // resolved only when painting.
    Text(QString text, int pixelSize, QFont::Weight weight, DynamicColor colour, bool tabular = false)
        : m_text(std::move(text)), m_font(AppFont::font(pixelSize, weight)), m_colour(colour),
          m_tabular(tabular) {
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override {
        // Tabular text is measured with TabularText, so its width matches what draw() lays out.
        // The width is rounded up and given 1 px more, so 40.2 becomes 42.
        const QFontMetricsF m(m_font);
        const qreal w = m_tabular ? TabularText::width(m_text, m_font) : m.horizontalAdvance(m_text);
        return {int(std::ceil(w)) + 1, int(std::ceil(m.height()))};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setPen(m_colour.color(Appearance::currentIsDark()));
        // Tabular text is right-aligned so that columns of figures line up at their ends; plain
        // text is left-aligned.
        if (m_tabular) {
            TabularText::draw(p, QRectF(rect()), Qt::AlignRight | Qt::AlignVCenter, m_text, m_font);
        } else {
            p.setFont(m_font);
            p.drawText(QRectF(rect()), Qt::AlignLeft | Qt::AlignVCenter, m_text);
        }
    }

private:
    QString m_text;
    QFont m_font;
    DynamicColor m_colour;
    bool m_tabular;
};

// Captions are 11 px in tertiary text and headings 15 px in primary text, both demi-bold.
Text* caption(const QString& text) {
    return new Text(text, 11, QFont::DemiBold, Theme::tertiaryText);
}
Text* heading(const QString& text) {
    return new Text(text, 15, QFont::DemiBold, Theme::primaryText);
}

// One palette colour: a swatch over the page background (translucent colours show as drawn) and its name.
class Swatch : public QWidget {
public:
    Swatch(const char* name, DynamicColor colour) : m_name(QString::fromLatin1(name)), m_colour(colour) {
        // 118 by 44: a 26 px chip on top and the name in the 16 px band from y 28.
        setFixedSize(118, 44);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const bool dark = Appearance::currentIsDark();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The half-pixel offset puts the 1 px outline on pixel centres, so the 117 px chip fits
        // the 118 px width without clipping.
        const QRectF chip(0.5, 0.5, 117, 26);
        p.setBrush(m_colour.color(dark));
        p.setPen(QPen(Theme::separator.color(dark), 1));
        p.drawRoundedRect(chip, 6, 6);
        p.setPen(Theme::secondaryText.color(dark));
        p.setFont(AppFont::font(10));
        p.drawText(QRectF(0, 28, 118, 16), Qt::AlignLeft | Qt::AlignVCenter, m_name);
    }

private:
    QString m_name;
    DynamicColor m_colour;
};

// Every glyph at 16 px in primary text and at 11 px in the accent text colour.
class GlyphStrip : public QWidget {
public:
    // Each glyph takes a 34 px cell, so the width is the glyph count times 34.
    GlyphStrip() { setFixedSize(int(std::size(Glyphs::all)) * 34, 44); }

protected:
    void paintEvent(QPaintEvent*) override {
        const bool dark = Appearance::currentIsDark();
        QPainter p(this);
        int x = 0;
        for (Glyph g : Glyphs::all) {
            // (34 − 16) / 2 = 9 centres the 16 px glyph in its cell; below it, (34 − 11) / 2 =
            // 11.5 centres the 11 px one.
            Glyphs::paint(p, g, QRectF(x + 9, 2, 16, 16), Theme::primaryText.color(dark));
            Glyphs::paint(p, g, QRectF(x + 11.5, 26, 11, 11), Theme::accentText.color(dark), 2);
            x += 34;
        }
    }
};

// Shows the extent of a transparent container with a hairline around it.
class Frame : public QWidget {
public:
    explicit Frame(QWidget* inner) {
        auto* box = new QVBoxLayout(this);
        // The 1 px margins leave room for the hairline around inner, and the fixed policy keeps
        // the frame hugging it.
        box->setContentsMargins(1, 1, 1, 1);
        box->addWidget(inner);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setPen(QPen(Theme::separator.color(Appearance::currentIsDark()), 1, Qt::DashLine));
        // Shrinking by half a pixel on each side keeps the dashed 1 px line inside the widget.
        p.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    }
};

void hover(QWidget* w) {
    // Sends the enter event straight to the widget at (5, 5), with no real pointer. The widget
    // shows a hover state only as far as it reacts to enter events.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QCoreApplication::sendEvent(w, &enter);
}

// The order matches the column captions, because the pill grid builds column c with State(c).
enum class State { Normal, Hover, Pressed, Disabled, DisabledHover };

PillButton* pill(const QString& label, std::optional<DynamicColor> tint, State state,
                 std::optional<Glyph> glyph = {}) {
    auto* b = new PillButton(label, PillButtonStyle{tint, 30, 14});
    b->setGlyph(glyph);
    // For DisabledHover, the enter event is sent while the button is still enabled, and the button
    // is disabled after.
    if (state == State::Hover || state == State::DisabledHover) hover(b);
    if (state == State::Pressed) b->setDown(true);
    if (state == State::Disabled || state == State::DisabledHover) b->setEnabled(false);
    return b;
}

QWidget* section(QVBoxLayout* page, const QString& title) {
    // 14 px above the heading and 6 px below it; the caller gives the returned body its layout.
    page->addSpacing(14);
    page->addWidget(heading(title));
    page->addSpacing(6);
    auto* body = new QWidget;
    page->addWidget(body);
    return body;
}

} // namespace

std::unique_ptr<QWidget> buildKitSheet() {
    auto sheet = std::make_unique<QWidget>();
    sheet->setAutoFillBackground(true);
    auto* page = new QVBoxLayout(sheet.get());
    page->setContentsMargins(24, 16, 24, 24);
    page->setSpacing(0);

    auto* title = new QHBoxLayout;
    title->addWidget(new BrandMark);
    title->addSpacing(16);
    // The title picks dark or light from the appearance at build time and keeps that text
    // afterwards.
    title->addWidget(caption(Appearance::currentIsDark() ? QStringLiteral("Look kit — dark")
                                                         : QStringLiteral("Look kit — light")));
    title->addStretch();
    page->addLayout(title);

    // Palette.
    {
        auto* grid = new QGridLayout(section(page, QStringLiteral("Palette (34 colours)")));
        grid->setContentsMargins(0, 0, 0, 0);
        grid->setHorizontalSpacing(10);
        grid->setVerticalSpacing(6);
        int i = 0;
        for (const Theme::Named& named : Theme::all) {
            // Eight swatches to a row, so entry 10 goes to row 1, column 2.
            grid->addWidget(new Swatch(named.name.data(), named.color), i / 8, i % 8);
            ++i;
        }
    }

    // Pills in every state.
    {
        auto* grid = new QGridLayout(section(page, QStringLiteral("Pill buttons")));
        grid->setContentsMargins(0, 0, 0, 0);
        grid->setHorizontalSpacing(14);
        grid->setVerticalSpacing(4);
        const QString states[] = {QStringLiteral("normal"), QStringLiteral("hover"),
                                  QStringLiteral("pressed"), QStringLiteral("disabled"),
                                  QStringLiteral("disabled + hover")};
        // Row 0 holds the state captions from column 1 on; column 0 is kept for the row names.
        for (int c = 0; c < 5; ++c)
            grid->addWidget(caption(states[c]), 0, c + 1);
        struct Row {
            QString name;
            QString label;
            std::optional<DynamicColor> tint;
            std::optional<Glyph> glyph;
        };
        // Each row is one tint with an optional glyph, and a std::nullopt tint gives the untinted
        // pill.
        const Row rows[] = {
            {QStringLiteral("untinted"), QStringLiteral("Show in Folder"), std::nullopt, std::nullopt},
            {QStringLiteral("accent"), QStringLiteral("Empty Bin"), Theme::accent, Glyph::Trash},
            {QStringLiteral("danger"), QStringLiteral("Delete"), Theme::danger, std::nullopt},
            {QStringLiteral("warning"), QStringLiteral("Restart to Update"), Theme::warning,
             Glyph::ArrowClockwise},
        };
        int r = 1;
        for (const Row& row : rows) {
            grid->addWidget(caption(row.name), r, 0);
            for (int c = 0; c < 5; ++c)
                grid->addWidget(pill(row.label, row.tint, State(c), row.glyph), r, c + 1);
            ++r;
        }
        auto* sizes = new QHBoxLayout;
        sizes->addWidget(caption(QStringLiteral("heights 28/12, 30/16, 34/22")));
        sizes->addWidget(new PillButton(QStringLiteral("Restart"), PillButtonStyle{Theme::accent, 28, 12}));
        sizes->addWidget(
            new PillButton(QStringLiteral("Scan a Folder"), PillButtonStyle{std::nullopt, 30, 16}));
        sizes->addWidget(
            new PillButton(QStringLiteral("Update Now"), PillButtonStyle{Theme::accent, 34, 22}));
        sizes->addStretch();
        // After four rows r is 5, so the size samples take the row below them, across all six
        // columns.
        grid->addLayout(sizes, r, 0, 1, 6);
    }

    // Split buttons, segments and the menu.
    {
        auto* grid = new QGridLayout(section(page, QStringLiteral("Split button, segments and menu")));
        grid->setContentsMargins(0, 0, 0, 0);
        grid->setHorizontalSpacing(14);
        grid->setVerticalSpacing(4);
        // A factory rather than a list: each SplitButton receives the callable, and the menu
        // picture calls it for entries of its own. The last item is passed false, which the
        // caption below shows as disabled.
        const auto entries = [] {
            return std::vector<MenuEntry>{
                MenuEntry::item(QStringLiteral("Rescan"), true, [] {}),
                MenuEntry::item(QStringLiteral("Deep Scan as Administrator"), true, [] {}),
                MenuEntry::separator(),
                MenuEntry::item(QStringLiteral("Clear Scan & Cache"), false, [] {}),
            };
        };
        const QString states[] = {QStringLiteral("normal"), QStringLiteral("main hover"),
                                  QStringLiteral("chevron hover"), QStringLiteral("main pressed"),
                                  QStringLiteral("long title")};
        for (int c = 0; c < 5; ++c)
            grid->addWidget(caption(states[c]), 0, c);
        // Column 4 differs only in its longer title. Columns 1 to 3 force hover on one segment or
        // press the main one.
        for (int c = 0; c < 5; ++c) {
            auto* b = new SplitButton(
                c == 4 ? QStringLiteral("View Previous Scan") : QStringLiteral("Scan"), 64, [] {}, entries);
            if (c == 1) hover(b->mainSegment());
            if (c == 2) hover(b->chevronSegment());
            if (c == 3) b->mainSegment()->setDown(true);
            grid->addWidget(b, 1, c, Qt::AlignLeft);
        }
        auto* segments = new QHBoxLayout;
        segments->setSpacing(10);
        // All four combinations of leading and trailing edges, each labelled by the ends it has.
        for (SegmentEdges edges : {SegmentEdges{true, true}, SegmentEdges{true, false},
                                   SegmentEdges{false, true}, SegmentEdges{false, false}}) {
            auto* s = new SegmentButton(edges);
            s->setText(edges.leading && edges.trailing ? QStringLiteral("both ends")
                       : edges.leading                 ? QStringLiteral("leading")
                       : edges.trailing                ? QStringLiteral("trailing")
                                                       : QStringLiteral("neither"));
            segments->addWidget(s);
        }
        segments->addStretch();
        grid->addWidget(caption(QStringLiteral("segment shapes")), 2, 0, 1, 5);
        grid->addLayout(segments, 3, 0, 1, 5);
        grid->addWidget(caption(QStringLiteral("menu (disabled last item)")), 4, 0, 1, 5);
        // The menu is deleted when this block ends, so WidgetPicture must take what it needs from
        // it while it is constructed.
        std::unique_ptr<QMenu> menu(SplitButton::buildMenu(entries(), nullptr));
        grid->addWidget(new WidgetPicture(menu.get()), 5, 0, 1, 5, Qt::AlignLeft);
    }

    // A page's top strip: plain entries and stretches, the logo centred as on the sources page.
    {
        auto* column = new QVBoxLayout(section(page, QStringLiteral("Top strip (52 px)")));
        column->setContentsMargins(0, 0, 0, 0);
        auto* strip = new TopStrip;
        // A fixed 720 px width. The stretches on both sides of the BrandMark centre it between the
        // arrows and the scan pill.
        strip->setFixedWidth(720);
        // Empty labels make these pills show only their glyphs.
        auto* back = new PillButton(QString(), PillButtonStyle{std::nullopt, 30, 8});
        back->setGlyph(Glyph::ChevronLeft);
        auto* forward = new PillButton(QString(), PillButtonStyle{std::nullopt, 30, 8});
        forward->setGlyph(Glyph::ChevronRight);
        strip->addItem(back);
        strip->addItem(forward);
        strip->addStretch();
        strip->addItem(new BrandMark);
        strip->addStretch();
        auto* search =
            new PillButton(QStringLiteral("Scan a Folder"), PillButtonStyle{Theme::accent, 30, 14});
        search->setGlyph(Glyph::Folder);
        strip->addItem(search);
        column->addWidget(new Frame(strip));
    }

    // Cards and logo.
    {
        auto* row = new QHBoxLayout(section(page, QStringLiteral("Glass cards and logo")));
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(4);
        struct Card {
            QString label;
            qreal radius;
            bool highlighted;
        };
        for (const Card& c :
             {Card{QStringLiteral("radius 16"), 16, false}, Card{QStringLiteral("highlighted"), 16, true},
              Card{QStringLiteral("radius 0"), 0, false}}) {
            auto* card = new GlassCard(c.radius, c.highlighted);
            auto* inner = new QVBoxLayout(card);
            inner->setContentsMargins(16, 14, 16, 14);
            inner->addWidget(new Text(c.label, 13, QFont::DemiBold, Theme::primaryText));
            inner->addWidget(
                new Text(QStringLiteral("secondary text"), 12, QFont::Normal, Theme::secondaryText));
            inner->addWidget(
                new Text(QStringLiteral("tertiary text"), 11, QFont::Normal, Theme::tertiaryText));
            // At least 180 px for the content, plus whatever contents margins the card sets for
            // itself.
            card->setMinimumWidth(180 + card->contentsMargins().left() + card->contentsMargins().right());
            row->addWidget(card);
        }
        auto* logo = new GlassCard(12, false);
        auto* inner = new QVBoxLayout(logo);
        inner->setContentsMargins(16, 14, 16, 14);
        inner->addWidget(new BrandMark, 0, Qt::AlignCenter);
        row->addWidget(logo);
        row->addStretch();
    }

    // Bars.
    {
        auto* grid = new QGridLayout(section(page, QStringLiteral("Usage and scanning bars")));
        grid->setContentsMargins(0, 0, 0, 0);
        grid->setHorizontalSpacing(14);
        grid->setVerticalSpacing(8);
        struct Usage {
            QString label;
            double f;
            UsageSeverity severity;
        };
        int r = 0;
        // Values run from empty to nearly full, each with its severity, and NaN is included as an
        // edge case.
        for (const Usage& u : {Usage{QStringLiteral("usage 0"), 0, UsageSeverity::Normal},
                               Usage{QStringLiteral("usage 0.35"), 0.35, UsageSeverity::Normal},
                               Usage{QStringLiteral("usage 0.8 low"), 0.8, UsageSeverity::Low},
                               Usage{QStringLiteral("usage 0.97 critical"), 0.97, UsageSeverity::Critical},
                               Usage{QStringLiteral("usage NaN"), std::numeric_limits<double>::quiet_NaN(),
                                     UsageSeverity::Normal}}) {
            grid->addWidget(caption(u.label), r, 0);
            auto* bar = new UsageBar(u.f, u.severity);
            bar->setFixedWidth(240);
            grid->addWidget(bar, r++, 1, Qt::AlignVCenter);
        }
        struct Scan {
            QString label;
            std::optional<double> progress;
        };
        // Resetting r puts the scanning bars beside the usage bars, in columns 2 and 3.
        r = 0;
        // No figure, 0, one half, and 2, which lies beyond 1.
        for (const Scan& s :
             {Scan{QStringLiteral("scanning, no figure"), std::nullopt},
              Scan{QStringLiteral("progress 0"), 0.0}, Scan{QStringLiteral("progress 0.5"), 0.5},
              Scan{QStringLiteral("progress 2"), 2.0}}) {
            grid->addWidget(caption(s.label), r, 2);
            auto* bar = new ScanningBar(s.progress);
            bar->setFixedWidth(240);
            grid->addWidget(bar, r++, 3, Qt::AlignVCenter);
        }
    }

    // Glyphs and digits.
    {
        auto* column = new QVBoxLayout(section(page, QStringLiteral("Glyphs and tabular digits")));
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(new GlyphStrip);
        auto* digits = new QGridLayout;
        digits->setHorizontalSpacing(24);
        const QString values[] = {QStringLiteral("1,111,111 bytes"), QStringLiteral("8,808,808 bytes"),
                                  QStringLiteral("12.4 GB"), QStringLiteral("987.1 MB")};
        for (int i = 0; i < 4; ++i) {
            // Each row holds the same value twice, tabular in column 0 and proportional in column
            // 1. Both are right-aligned, so the difference shows in where the digits fall.
            digits->addWidget(new Text(values[i], 13, QFont::Normal, Theme::primaryText, true), i, 0,
                              Qt::AlignRight);
            digits->addWidget(new Text(values[i], 13, QFont::Normal, Theme::secondaryText), i, 1,
                              Qt::AlignRight);
        }
        digits->addWidget(caption(QStringLiteral("left: digits in fixed cells; right: proportional")), 4, 0,
                          1, 2);
        // An expanding spacer in column 2 takes the leftover width and keeps both columns at the
        // left.
        digits->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding), 0, 2);
        column->addLayout(digits);
    }
    // The caller owns the sheet, and each widget kept above is its descendant through the layouts.
    return sheet;
}
