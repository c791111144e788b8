/*
 * Builds the hidden-space card as a column of the painted rows, two wrapping advice labels and a
 * button row, and keeps them current through refresh. refresh is connected to each report and
 * source signal whose figures it reads, and runs at construction and again when the deep-scan
 * action is set. Each run pushes the bytes and parts into the rows, calls hasFullAccess again and
 * picks the advice and which parts show. The button only forwards to the stored action.
 */
#include "report/ui/HiddenSpaceLegend.h"

#include "kit/PillButton.h"
#include "kit/ThemedLabel.h"
#include "look/AppFont.h"
#include "look/Theme.h"
#include "model/Source.h"
#include "report/HiddenSpace.h"
#include "report/ReportModel.h"
#include "report/ui/HiddenSpaceRows.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace hv {

namespace {

// Plain text, so translations are never read as markup; word wrap with a Minimum vertical policy
// lets the label grow one line at a time.
QLabel* adviceLabel(QWidget* parent) {
    auto* label = new ThemedLabel(QString(), ThemedLabel::secondary, AppFont::font(13), parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    return label;
}

} // namespace

HiddenSpaceLegend::HiddenSpaceLegend(std::shared_ptr<ReportModel> report, std::function<bool()> hasFullAccess,
                                     QWidget* parent)
    : GlassCard(22, false, parent), m_report(std::move(report)), m_hasFullAccess(std::move(hasFullAccess)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(0);
    m_rows = new HiddenSpaceRows(this);
    column->addWidget(m_rows);

    auto* advice = new QVBoxLayout;
    advice->setSpacing(10);
    m_first = adviceLabel(this);
    m_second = adviceLabel(this);
    advice->addWidget(m_first);
    advice->addWidget(m_second);
    column->addLayout(advice);

    m_buttonBox = new QWidget(this);
    auto* buttonRow = new QHBoxLayout(m_buttonBox);
    // The 16-px top margin belongs to the box, so hiding the box removes the gap above the button
    // too.
    buttonRow->setContentsMargins(0, 16, 0, 0);
    m_button = new PillButton(tr("Deep Scan (Admin)", "Button of the hidden-space panel: scan with an "
                                                      "administrator's rights to read restricted folders"),
                              PillButtonStyle{Theme::accent, 30, 14}, m_buttonBox);
    buttonRow->addWidget(m_button);
    buttonRow->addStretch();
    column->addWidget(m_buttonBox);
    // The action is looked up at click time, since it may be set after construction or be empty.
    connect(m_button, &PillButton::clicked, this, [this] {
        if (m_onDeepScan) m_onDeepScan();
    });
    // Maximum keeps the card from growing taller than its contents.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);

    ReportModel* r = m_report.get();
    for (auto signal :
         {&ReportModel::layoutVersionChanged, &ReportModel::collectedChanged, &ReportModel::snapshotsChanged})
        connect(r, signal, this, &HiddenSpaceLegend::refresh);
    Source* source = r->source().get();
    for (auto signal : {&Source::accountingChanged, &Source::kindChanged, &Source::restrictedCountChanged})
        connect(source, signal, this, &HiddenSpaceLegend::refresh);
    refresh();
}

void HiddenSpaceLegend::setOnDeepScan(std::function<void()> action) {
    m_onDeepScan = std::move(action);
    refresh();
}

void HiddenSpaceLegend::refresh() {
    m_rows->setContent(m_report->hiddenBytes(), HiddenSpace::hiddenParts(*m_report));
    // An empty function counts as no full access; the function is called again on every refresh.
    const bool full = m_hasFullAccess && m_hasFullAccess();
    m_needsAccess = HiddenSpace::needsAccess(full, m_report->source()->restrictedCount());
    if (m_needsAccess) {
        m_first->setText(
            tr("Some folders weren't scanned because Halvenmoor doesn't have full access to your "
               "disk.",
               "Hidden-space panel: why space is hidden"));
        m_second->setText(tr("Run a Deep Scan (Admin) of this disk: Halvenmoor asks for an administrator's "
                             "password and then reads those folders too.",
                             "Hidden-space panel: how to scan the restricted folders"));
    } else {
        // Only the first paragraph changes here; the second keeps its last text but is hidden
        // below and left out of adviceTexts.
        m_first->setText(tr("This is space used by the system itself, other users and the file system's own "
                            "bookkeeping, which apps can't see.",
                            "Hidden-space panel: what the hidden space is"));
    }
    m_second->setVisible(m_needsAccess);
    // The button shows only with the access advice and an action to run.
    m_buttonBox->setVisible(m_needsAccess && m_onDeepScan);
}

QStringList HiddenSpaceLegend::adviceTexts() const {
    QStringList texts{m_first->text()};
    // Mirrors the second label's visibility, so the list matches what is on screen.
    if (m_needsAccess) texts.append(m_second->text());
    return texts;
}

} // namespace hv
