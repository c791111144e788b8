#include "sources/DialogFolderChooser.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>

namespace hv {

namespace {

// The folder the dialog's name field names (absolute, "~" for the home folder, else from the folder shown),
// or nothing when the field is empty or names no folder.
std::optional<QString> typedFolder(const QFileDialog& dialog) {
    const auto* field = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    if (!field) return std::nullopt;
    QString typed = field->text().trimmed();
    if (typed.isEmpty()) return std::nullopt;
    if (typed == QLatin1String("~") || typed.startsWith(QLatin1String("~/")))
        typed.replace(0, 1, QDir::homePath());
    const QFileInfo folder(QDir(dialog.directory()).absoluteFilePath(typed));
    if (!folder.isDir()) return std::nullopt;
    return QDir::cleanPath(folder.absoluteFilePath());
}

} // namespace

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
    // The dialog selects, as a path is typed, the folder each prefix names ("/", "/home", ...), and lets go
    // of the one before only while its name field has the keyboard focus. Typed before the dialog is active,
    // the selection keeps them all, the field is rewritten to their names and the first is chosen: typing
    // selects nothing here, and the choice is read from the field (chooseFolder).
    if (auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
        QObject::disconnect(field, SIGNAL(textChanged(QString)), dialog.get(),
                            SLOT(_q_autoCompleteFileName(QString)));
    return dialog;
}

std::optional<std::string> DialogFolderChooser::chooseFolder() {
    const std::unique_ptr<QFileDialog> dialog = makeDialog();
    // Read as the dialog accepts, the folder typed first: a folder clicked before stays selected while
    // another is typed. Events still queued when it accepts may change the selection before exec() returns.
    std::optional<QString> chosen;
    QObject::connect(dialog.get(), &QDialog::accepted, dialog.get(), [&chosen, d = dialog.get()] {
        chosen = typedFolder(*d);
        if (chosen) return;
        const QStringList selected = d->selectedFiles();
        if (!selected.isEmpty() && !selected.first().isEmpty()) chosen = selected.first();
    });
    if (dialog->exec() != QDialog::Accepted || !chosen) return std::nullopt;
    return QFile::encodeName(*chosen).toStdString();
}

} // namespace hv
