/*
 * Keeps one inner button in step with the source's main action. rebuild() runs at construction and
 * whenever the source's state or saved info changes, and it replaces the inner widget only when
 * SourceMenus::mainAction gives a different answer. Clicks and menu openings go through lambdas
 * that hold only a weak pointer to the source, so they do nothing once it is gone. nameParts()
 * relabels the parts for screen readers after every rebuild and on every rename.
 */
#include "sources/SourceActionButton.h"

#include "kit/PillButton.h"
#include "kit/SegmentButton.h"
#include "kit/SplitButton.h"
#include "model/Source.h"

#include <QApplication>
#include <QHBoxLayout>

namespace hv {

SourceActionButton::SourceActionButton(std::shared_ptr<Source> source, SourceCommands commands,
                                       qreal minTitleWidth, QWidget* parent)
    : QWidget(parent), m_source(std::move(source)), m_commands(std::move(commands)),
      m_minTitleWidth(minTitleWidth), m_layout(new QHBoxLayout(this)) {
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Both signals can change the main action, because scanning starts or ends and results appear
    // or go. rebuild() itself returns early when the action is unchanged.
    for (auto signal : {&Source::stateChanged, &Source::savedInfoChanged})
        connect(m_source.get(), signal, this, &SourceActionButton::rebuild);
    connect(m_source.get(), &Source::nameChanged, this, &SourceActionButton::nameParts);
    rebuild();
}

void SourceActionButton::nameParts() {
    const QString name = m_source->name();
    // The main segment's name depends on m_shown, which is why rebuild() sets m_shown before
    // calling this. While m_button is null, nothing is named.
    if (auto* split = qobject_cast<SplitButton*>(m_button)) {
        split->mainSegment()->setAccessibleName(
            m_shown == SourceMenus::MainAction::view
                ? tr("View %1", "Accessible name of a source's View button; the source's name").arg(name)
                : tr("Scan %1", "Accessible name of a source's Scan button; the source's name").arg(name));
        split->chevronSegment()->setAccessibleName(
            tr("More actions for %1", "Accessible name of a source's menu button; the source's name").arg(name));
    } else if (m_button) {
        m_button->setAccessibleName(
            tr("Cancel the scan of %1", "Accessible name of a source's Cancel button; the source's name").arg(name));
    }
}

void SourceActionButton::rebuild() {
    const SourceMenus::MainAction action = SourceMenus::mainAction(*m_source);
    // m_built forces the first build. Without it, a fresh source whose action is scan would match
    // the initial m_shown and get no button.
    if (m_built && action == m_shown) return;
    m_built = true;
    m_shown = action;
    const QWidget* focused = QApplication::focusWidget();
    // The focus is read before the old button is hidden, because hiding a focused widget moves the
    // focus away.
    const bool hadFocus = m_button && focused && (m_button == focused || m_button->isAncestorOf(focused));
    if (m_button) {
        m_layout->removeWidget(m_button);
        m_button->hide();
        // deleteLater keeps the old button alive until control returns to the event loop. A
        // rebuild triggered from inside that button's own click therefore does not destroy it
        // mid-call.
        m_button->deleteLater();
    }
    const std::weak_ptr<Source> weak = m_source;
    const SourceCommands commands = m_commands;
    // The lambda captures a weak pointer and a copy of the commands. runMainAction then decides
    // the action again at click time.
    auto run = [weak, commands] {
        if (const auto s = weak.lock()) SourceMenus::runMainAction(*s, commands);
    };
    if (action == SourceMenus::MainAction::cancel) {
        PillButtonStyle style;
        style.height = 30;
        style.horizontalPadding = 14;
        auto* pill = new PillButton(tr("Cancel", "Source button: stop the running scan"), style);
        // The label area is at least the split button's title width plus its divider.
        pill->setMinimumWidth(int(m_minTitleWidth + 2 + 2 * style.horizontalPadding));
        connect(pill, &PillButton::clicked, this, run);
        m_button = pill;
    } else {
        const QString title = action == SourceMenus::MainAction::view
                                  ? tr("View", "Source button: open the report")
                                  : tr("Scan", "Source button: start a scan");
        // The menu callback builds its entries at each opening from the source as it is then. It
        // returns an empty list when the source is gone.
        m_button = new SplitButton(title, m_minTitleWidth, run, [weak, commands] {
            const auto s = weak.lock();
            return s ? SourceMenus::menuItems(*s, commands) : std::vector<MenuEntry>{};
        });
    }
    m_layout->addWidget(m_button);
    nameParts();
    updateGeometry();
    // When the old button held the focus, the focus goes to the split button's main segment rather
    // than its chevron, or to the pill itself.
    if (hadFocus) {
        auto* split = qobject_cast<SplitButton*>(m_button);
        (split ? static_cast<QWidget*>(split->mainSegment()) : m_button)->setFocus(Qt::OtherFocusReason);
    }
}

} // namespace hv
