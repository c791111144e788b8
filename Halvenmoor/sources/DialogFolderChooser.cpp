#include "sources/DialogFolderChooser.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileDialog>

namespace hv {

std::unique_ptr<QFileDialog> DialogFolderChooser::makeDialog() const {
    auto dialog = std::make_unique<QFileDialog>(m_parent.data());
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly, true);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setLabelText(QFileDialog::Accept,
                         QCoreApplication::translate("DialogFolderChooser", "Scan",
                                                     "Open panel button: scan the chosen folder"));
    dialog->setWindowTitle(
        QCoreApplication::translate("DialogFolderChooser", "Choose a folder to scan", "Open panel message"));
    return dialog;
}

std::optional<std::string> DialogFolderChooser::chooseFolder() {
    const std::unique_ptr<QFileDialog> dialog = makeDialog();
    if (dialog->exec() != QDialog::Accepted) return std::nullopt;
    const QStringList chosen = dialog->selectedFiles();
    if (chosen.isEmpty() || chosen.first().isEmpty()) return std::nullopt;
    return QFile::encodeName(chosen.first()).toStdString();
}

} // namespace hv
