#pragma once

#include "sources/SourceCommands.h"
#include "sources/SourceMenus.h"

#include <QWidget>
#include <memory>

class QHBoxLayout;

namespace hv {

class Source;

/// A source's main button: a "Cancel" pill while it scans, else a split button "View" (with results) or
/// "Scan" whose chevron opens the source's menu, built afresh from the source at every opening. Follows
/// the source's state and saved scan. Screen readers hear the source's name with each part ("Scan Home",
/// "More actions for Home", "Cancel the scan of Home"). When the button changes while it has the keyboard
/// focus, the new one takes the focus.
class SourceActionButton : public QWidget {
    Q_OBJECT
public:
    SourceActionButton(std::shared_ptr<Source> source, SourceCommands commands, qreal minTitleWidth,
                       QWidget* parent = nullptr);
    /// The action the button shows now.
    [[nodiscard]] SourceMenus::MainAction shownAction() const { return m_shown; }
    /// The button inside (a PillButton or a SplitButton).
    [[nodiscard]] QWidget* button() const { return m_button; }

private:
    void rebuild();
    /// Gives the parts their accessible names, with the source's name.
    void nameParts();

    std::shared_ptr<Source> m_source;
    SourceCommands m_commands;
    qreal m_minTitleWidth;
    QHBoxLayout* m_layout;
    QWidget* m_button = nullptr;
    SourceMenus::MainAction m_shown = SourceMenus::MainAction::scan;
    bool m_built = false;
};

} // namespace hv
