/*
 * Shows every source of the model as a clickable row on a card. The whole list is rebuilt whenever
 * the model's sources change, while each row updates its own text when its source's state or admin
 * activity changes. A click scans a source that is not yet scanned and opens the report of one
 * that is. The "Scan Folder…" button leaves choosing the folder to the model. Rows hold their
 * sources weakly and the page holds the model through QPointer, so the page keeps neither alive.
 */
#include "shell/PlaceholderSourcesPage.h"

#include "base/ByteSize.h"
#include "kit/BrandMark.h"
#include "kit/GlassCard.h"
#include "kit/PillButton.h"
#include "kit/TopStrip.h"
#include "look/AppFont.h"
#include "model/AppModel.h"
#include "shell/ThemedLabel.h"
#include "tree/FileTree.h"

#include <QHBoxLayout>
#include <QScrollArea>
#include <QVBoxLayout>

namespace hv {

namespace {

QString stateText(const Source& source) {
    const Source::State& state = source.state();
    // A running admin activity's text takes precedence over whatever the scan state says.
    if (source.adminActivity()) return *source.adminActivity();
    switch (state.kind()) {
    case Source::State::Case::scanning:
        return PlaceholderSourcesPage::tr("Scanning…", "Sources list: a scan is running");
    case Source::State::Case::scanned:
        // A scanned source shows the size of its tree's root, formatted by ByteSize.
        return QString::fromStdString(ByteSize::string(state.tree()->size(state.tree()->root())));
    case Source::State::Case::failed:
        return state.message();
    case Source::State::Case::idle:
        // Idle falls out of the switch to the "Not scanned" text below.
        break;
    }
    return PlaceholderSourcesPage::tr("Not scanned", "Sources list: no results yet");
}

} // namespace

PlaceholderSourcesPage::PlaceholderSourcesPage(AppModel& model, QWidget* parent)
    : QWidget(parent), m_model(&model) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* strip = new TopStrip;
    strip->addItem(new BrandMark);
    strip->addStretch();
    auto* scanFolder = new PillButton(tr("Scan Folder…", "Sources page button"));
    connect(scanFolder, &PillButton::clicked, this, [this] {
        if (m_model) m_model->chooseFolder();
    });
    strip->addItem(scanFolder);
    layout->addWidget(strip);

    auto* card = new GlassCard(16);
    m_rows = new QVBoxLayout(card);
    // The card's padding includes its shadow margins, so the rows sit 16 and 10 pixels inside the
    // drawn card. The outer body subtracts the same margins, so the drawn card keeps 24 pixels
    // from the page's sides and bottom while its shadow spills into that space.
    const QMargins shadow = GlassCard::shadowMargins();
    m_rows->setContentsMargins(shadow.left() + 16, shadow.top() + 10, shadow.right() + 16,
                               shadow.bottom() + 10);
    m_rows->setSpacing(4);
    auto* body = new QVBoxLayout;
    body->setContentsMargins(24 - shadow.left(), 8, 24 - shadow.right(), 24 - shadow.bottom());
    body->addWidget(card);
    body->addStretch();
    layout->addLayout(body, 1);

    connect(&model, &AppModel::sourcesChanged, this, &PlaceholderSourcesPage::rebuildRows);
    rebuildRows();
}

void PlaceholderSourcesPage::rebuildRows() {
    // Every old row, and the empty-list label if present, is removed. Their widgets are destroyed
    // by deleteLater once control returns to the event loop.
    while (QLayoutItem* item = m_rows->takeAt(0)) {
        if (QWidget* w = item->widget()) w->deleteLater();
        delete item;
    }
    if (!m_model) return;
    for (const std::shared_ptr<Source>& source : m_model->sources()) {
        auto* row = new PillButton(source->name() + QStringLiteral("  ·  ") + stateText(*source));
        row->setObjectName(QString::fromStdString(source->id()));
        const std::weak_ptr<Source> weak = source;
        // The handler captures a weak_ptr, so a row that outlives its source does nothing when
        // clicked.
        connect(row, &PillButton::clicked, this, [this, weak] {
            const std::shared_ptr<Source> s = weak.lock();
            if (!s || !m_model) return;
            if (s->state().is(Source::State::Case::scanned))
                m_model->openReport(s->id());
            else
                m_model->scan(s->id());
        });
        // The row is the connection's context, so these connections end when the row is deleted on
        // the next rebuild.
        connect(source.get(), &Source::stateChanged, row, [row, weak] {
            if (const auto s = weak.lock()) row->setText(s->name() + QStringLiteral("  ·  ") + stateText(*s));
        });
        connect(source.get(), &Source::adminActivityChanged, row, [row, weak] {
            if (const auto s = weak.lock()) row->setText(s->name() + QStringLiteral("  ·  ") + stateText(*s));
        });
        m_rows->addWidget(row, 0, Qt::AlignLeft);
    }
    // With no sources the card shows one label instead. It is not a PillButton, so rowTexts()
    // leaves it out.
    if (m_model->sources().empty())
        m_rows->addWidget(new ThemedLabel(tr("No disks or folders yet.", "Sources list: empty"),
                                          ThemedLabel::secondary, AppFont::font(13)));
}

QStringList PlaceholderSourcesPage::rowTexts() const {
    QStringList texts;
    for (int i = 0; i < m_rows->count(); ++i)
        if (auto* button = qobject_cast<PillButton*>(m_rows->itemAt(i)->widget())) texts << button->text();
    return texts;
}

} // namespace hv
