/*
 * Lays out the General settings tab: a segmented appearance picker, a column of check boxes with
 * wrapping titles, and update options in which automatic installs depend on automatic checks.
 * Clicks write straight to the model, the share rules or the updater. The model's change signals
 * and every show call sync, which copies the current values back into the controls, so they follow
 * changes made elsewhere. With tracing on, the screen rectangles of the picker's segments are
 * logged once layout settles.
 */
#include "shell/GeneralSettings.h"

#include "kit/AccentCheckBox.h"
#include "kit/PickerSegment.h"
#include "look/Theme.h"
#include "model/AppModel.h"
#include "platform/Log.h"
#include "platform/ShareSuggestions.h"
#include "platform/UpdateService.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QTimer>
#include <QVBoxLayout>

namespace hv {

namespace {

QFrame* divider() {
    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setForegroundRole(QPalette::Mid);
    return line;
}

// System, and any value not listed, falls through to "Match System".
QString appearanceTitle(AppAppearance appearance) {
    switch (appearance) {
    case AppAppearance::Dark:
        return GeneralSettings::tr("Dark");
    case AppAppearance::Light:
        return GeneralSettings::tr("Light");
    case AppAppearance::System:
        break;
    }
    return GeneralSettings::tr("Match System");
}

// A check box whose title wraps: the box without text, and beside it a label that toggles it when clicked.
class WrappingTitle : public QLabel {
public:
    WrappingTitle(const QString& text, QCheckBox* box) : QLabel(text), m_box(box) {
        setWordWrap(true);
        // As buddy, the label's mnemonic moves focus to the box.
        setBuddy(box);
        setAlignment(Qt::AlignLeft | Qt::AlignTop);
    }

protected:
    void mousePressEvent(QMouseEvent* event) override {
        // click() toggles the box and emits clicked, so the same handlers run as for a click on
        // the box itself; a disabled box ignores clicks on its label.
        if (m_box->isEnabled()) m_box->click();
        QLabel::mousePressEvent(event);
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == m_box && event->type() == QEvent::EnabledChange) setEnabled(m_box->isEnabled());
        // Returning false lets the box receive every event as usual.
        return false;
    }

private:
    QCheckBox* m_box;
};

// The box keeps its own width and is aligned to the top, while the label takes all remaining width
// and wraps. The accessible name stands in for the text the box lacks.
QCheckBox* titledBox(const QString& title, QBoxLayout* into) {
    auto* box = new AccentCheckBox;
    box->setAccessibleName(title);
    auto* row = new QHBoxLayout;
    row->setSpacing(6);
    row->addWidget(box, 0, Qt::AlignTop);
    auto* label = new WrappingTitle(title, box);
    row->addWidget(label, 1);
    into->addLayout(row);
    // The title greys out with its box.
    box->installEventFilter(label);
    return box;
}

} // namespace

GeneralSettings::GeneralSettings(AppModel& model, UpdateService& updater, ShareSuggestions& share,
                                 QWidget* parent)
    : QWidget(parent), m_model(&model), m_shareRules(share) {
    auto* form = new QVBoxLayout(this);
    form->setContentsMargins(24, 24, 24, 24);
    form->setSpacing(8);

    auto* pickerRow = new QHBoxLayout;
    pickerRow->setSpacing(0);
    pickerRow->addWidget(new QLabel(tr("Appearance:")));
    pickerRow->addSpacing(8);
    // Button ids equal indexes into allAppAppearances; both the click handler and sync rely on
    // this.
    m_appearance = new QButtonGroup(this);
    m_appearance->setExclusive(true);
    const int count = int(allAppAppearances.size());
    for (int index = 0; index < count; ++index) {
        // One bar of three segments, rounded at its two ends.
        auto* segment = new PickerSegment(appearanceTitle(allAppAppearances[size_t(index)]),
                                          SegmentEdges{index == 0, index == count - 1});
        m_appearance->addButton(segment, index);
        pickerRow->addWidget(segment);
    }
    pickerRow->addStretch();
    // idClicked fires only for clicks, so sync's setChecked never writes back to the model.
    connect(m_appearance, &QButtonGroup::idClicked, this, [this](int id) {
        if (m_model) m_model->setAppearance(allAppAppearances[size_t(id)]);
    });
    form->addLayout(pickerRow);
    form->addSpacing(4);
    form->addWidget(divider());
    form->addSpacing(4);

    m_celebrate = titledBox(tr("Celebrate after emptying more than 5 GB from the Waste bin"), form);
    m_trash = titledBox(
        tr("Emptying the Waste bin moves files to the Trash (instead of deleting them forever)"), form);
    m_binary = titledBox(tr("Use binary units (1 KB = 1024 bytes)"), form);
    m_remember = titledBox(tr("Remember scan results between launches"), form);
    m_live = titledBox(tr("Update results when files change"), form);
    m_share = titledBox(tr("Suggest sharing Halvenmoor now and then"), form);
    // clicked, unlike toggled, is not emitted by setChecked, so sync cannot loop back into the
    // setters.
    connect(m_celebrate, &QCheckBox::clicked, this, [this](bool on) {
        if (m_model) m_model->setShowsCongratulations(on);
    });
    connect(m_trash, &QCheckBox::clicked, this, [this](bool on) {
        // Checked means move to Trash, unchecked means delete permanently.
        if (m_model) m_model->setDeletionMode(on ? DeletionMode::moveToTrash : DeletionMode::permanent);
    });
    connect(m_binary, &QCheckBox::clicked, this, [this](bool on) {
        if (m_model) m_model->setUsesBinarySizes(on);
    });
    connect(m_remember, &QCheckBox::clicked, this, [this](bool on) {
        if (m_model) m_model->setRemembersScans(on);
    });
    connect(m_live, &QCheckBox::clicked, this, [this](bool on) {
        if (m_model) m_model->setUpdatesLive(on);
    });
    connect(m_share, &QCheckBox::clicked, this, [this](bool on) { m_shareRules.setSuggestionsEnabled(on); });

    form->addSpacing(4);
    form->addWidget(divider());
    form->addSpacing(4);
    m_checks = titledBox(tr("Check for updates automatically"), form);
    auto* indented = new QVBoxLayout;
    indented->setContentsMargins(20, 0, 0, 0);
    form->addLayout(indented);
    m_installs = titledBox(tr("Download and install updates automatically"), indented);
    // The initial state is set before the toggled connections exist, so it is not written back to
    // the updater; sync never touches these two boxes.
    m_checks->setChecked(updater.automaticallyChecks());
    m_installs->setChecked(updater.automaticallyDownloads());
    // Installs stay disabled while checks are off, and the event filter greys their title with
    // them.
    m_installs->setEnabled(m_checks->isChecked());
    connect(m_checks, &QCheckBox::toggled, this, [this, &updater](bool on) {
        updater.setAutomaticallyChecks(on);
        m_installs->setEnabled(on);
    });
    connect(m_installs, &QCheckBox::toggled, this,
            [&updater](bool on) { updater.setAutomaticallyDownloads(on); });

    // Any one of these changes reruns the whole sync.
    for (auto signal : {&AppModel::appearanceChanged, &AppModel::showsCongratulationsChanged,
                        &AppModel::deletionModeChanged, &AppModel::usesBinarySizesChanged,
                        &AppModel::remembersScansChanged, &AppModel::updatesLiveChanged})
        connect(&model, signal, this, &GeneralSettings::sync);
    sync();
}

// The index is the button id; an unknown index gives null.
QAbstractButton* GeneralSettings::appearanceButton(int index) const {
    return m_appearance->button(index);
}

void GeneralSettings::showEvent(QShowEvent* event) {
    // The share flag is not observed: read it again whenever the tab shows.
    sync();
    QWidget::showEvent(event);
    traceLayout();
}

bool GeneralSettings::event(QEvent* event) {
    // The base handler runs first, so the trace sees the geometry after the event is handled.
    const bool handled = QWidget::event(event);
    // A resize or a new layout of the rows.
    if (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest) traceLayout();
    return handled;
}

void GeneralSettings::traceLayout() {
    // Does nothing when tracing is off or the tab is hidden.
    if (!traceEnabled() || !isVisible()) return;
    // Once placed: where the picker's segments are on the screen, for scripted runs that click them.
    QTimer::singleShot(0, this, [this] {
        QStringList segments;
        for (QAbstractButton* segment : m_appearance->buttons()) {
            const QRect r(segment->mapToGlobal(QPoint(0, 0)), segment->size());
            segments << QStringLiteral("%1=%2,%3,%4,%5")
                            .arg(segment->text())
                            .arg(r.x())
                            .arg(r.y())
                            .arg(r.width())
                            .arg(r.height());
        }
        hvLog("settings", ("appearance picker: " + segments.join(QStringLiteral("; "))).toStdString());
    });
}

void GeneralSettings::sync() {
    if (!m_model) return;
    // Checking one button of the exclusive group unchecks the others; when no appearance matches,
    // the picker stays as it was.
    for (size_t i = 0; i < allAppAppearances.size(); ++i)
        if (allAppAppearances[i] == m_model->appearance()) m_appearance->button(int(i))->setChecked(true);
    m_celebrate->setChecked(m_model->showsCongratulations());
    m_trash->setChecked(m_model->deletionMode() == DeletionMode::moveToTrash);
    m_binary->setChecked(m_model->usesBinarySizes());
    m_remember->setChecked(m_model->remembersScans());
    m_live->setChecked(m_model->updatesLive());
    // The share setting is read fresh from the share rules on each sync.
    m_share->setChecked(m_shareRules.suggestionsEnabled());
}

} // namespace hv
