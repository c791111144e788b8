#pragma once

#include "platform/FolderChooser.h"

#include <QPointer>
#include <QWidget>
#include <memory>

class QFileDialog;

namespace hv {

/// The folder chooser as Qt's file dialog: folders only, one at a time, accept button "Scan".
class DialogFolderChooser final : public FolderChooser {
public:
    /// `parent` (may be null) is the window the dialog belongs to.
    explicit DialogFolderChooser(QWidget* parent = nullptr) : m_parent(parent) {}

    /// Runs the dialog modally; the chosen folder's path as bytes, nothing when cancelled. A folder typed in
    /// the name field is the choice whenever it names one, whatever the dialog has selected.
    [[nodiscard]] std::optional<std::string> chooseFolder() override;

    /// The dialog as chooseFolder shows it (not yet shown).
    [[nodiscard]] std::unique_ptr<QFileDialog> makeDialog() const;

private:
    QPointer<QWidget> m_parent;
};

} // namespace hv
