/*
 * Builds the CSV exporter's services from Qt windows placed over the active window: a modal save
 * dialog, a reveal in the file manager, and a modal warning alert. The error recorder is passed
 * through unchanged.
 */
#include "report/ui/CSVExportDialogs.h"

#include "platform/FileManagerActions.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>

namespace hv {

CSVExporter::Services CSVExportDialogs::services(std::shared_ptr<FileManagerActions> fileManager,
                                                 std::shared_ptr<ErrorRecorder> errors) {
    CSVExporter::Services s;
    s.chooseFile = [](const QString& suggestedName, const QString& title) -> std::optional<std::string> {
        QFileDialog dialog(
            QApplication::activeWindow(), title, QDir::homePath(),
            QCoreApplication::translate("CSVExportDialogs", "CSV files (*.csv)", "CSV export: file type"));
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setDefaultSuffix(QStringLiteral("csv"));
        dialog.selectFile(suggestedName);
        // A cancelled dialog, or one accepted with no file selected, yields nullopt, so the
        // exporter gets no path.
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
        // encodeName turns the chosen name into the file system's local encoding, so the
        // std::string holds the bytes the OS expects for the path.
        return QFile::encodeName(dialog.selectedFiles().constFirst()).toStdString();
    };
    s.reveal = [fileManager = std::move(fileManager)](const std::string& path) {
        // With no file manager given, reveal does nothing.
        if (fileManager) fileManager->showItems({path});
    };
    s.showError = [](const QString& explanation) {
        // The exporter's error title serves as both window title and main text; the explanation
        // goes below it as informative text.
        QMessageBox box(QMessageBox::Warning, CSVExporter::errorTitle(), CSVExporter::errorTitle(),
                        QMessageBox::Ok, QApplication::activeWindow());
        box.setInformativeText(explanation);
        box.exec();
    };
    s.errors = std::move(errors);
    return s;
}

} // namespace hv
