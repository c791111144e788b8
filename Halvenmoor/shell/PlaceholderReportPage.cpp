/*
 * Builds a static report page: a top strip with a back button that returns the model to the
 * sources page, and a centred caption. The caption is computed once, here, from the source's name
 * and the size of the report's shown tree.
 */
#include "shell/PlaceholderReportPage.h"

#include "base/ByteSize.h"
#include "kit/PillButton.h"
#include "kit/TopStrip.h"
#include "look/AppFont.h"
#include "model/AppModel.h"
#include "model/ReportHandle.h"
#include "shell/ThemedLabel.h"
#include "tree/FileTree.h"

#include <QPointer>
#include <QVBoxLayout>

namespace hv {

PlaceholderReportPage::PlaceholderReportPage(AppModel& model, std::shared_ptr<Source> source,
                                             std::shared_ptr<ReportHandle> report, QWidget* parent)
    : QWidget(parent), m_source(std::move(source)), m_report(std::move(report)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* strip = new TopStrip;
    auto* back = new PillButton(tr("Volumes", "Report page: back to the sources list"));
    back->setGlyph(Glyph::ChevronLeft);
    // The click handler holds the model through QPointer, so a click after the model is gone does
    // nothing.
    QPointer<AppModel> weakModel(&model);
    connect(back, &PillButton::clicked, this, [weakModel] {
        if (weakModel) weakModel->setPage(AppModel::Page::sources());
    });
    strip->addItem(back);
    strip->addStretch();
    layout->addWidget(strip);

    // `source` must not be null. With no report, or a report without a shown tree, the caption is
    // the name alone; otherwise it adds a dash and ByteSize's text for the root node's size.
    QString text = m_source->name();
    if (const FileTree* tree = m_report ? m_report->shownTree() : nullptr)
        text += QStringLiteral(" — ") + QString::fromStdString(ByteSize::string(tree->size(tree->root())));
    m_caption = new ThemedLabel(text, ThemedLabel::primary, AppFont::font(22, QFont::DemiBold));
    m_caption->setAlignment(Qt::AlignCenter);
    // Equal stretches above and below keep the caption vertically centred.
    layout->addStretch();
    layout->addWidget(m_caption);
    layout->addStretch();
}

QString PlaceholderReportPage::caption() const {
    return m_caption->text();
}

} // namespace hv
