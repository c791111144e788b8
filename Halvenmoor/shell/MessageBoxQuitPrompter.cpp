#include "shell/MessageBoxQuitPrompter.h"

#include "shell/QuitWarning.h"

#include <QApplication>
#include <QLabel>

namespace hv {

bool MessageBoxQuitPrompter::quitAnyway(const QuitWarning& warning) {
    // Over the window the quit came from, so that the window manager keeps it there.
    QMessageBox box(QApplication::activeWindow());
    box.setIcon(QMessageBox::Warning);
    box.setWindowTitle(QMessageBox::tr("Quit Halvenmoor", "Title of the quit warning window"));
    box.setText(warning.title);
    box.setInformativeText(warning.message);
    // The box sizes itself to its narrowest layout, which wraps the message into a column of a few words;
    // the message's own width keeps it a readable paragraph.
    if (auto* message = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
        message->setMinimumWidth(messageWidth);
    QPushButton* quit =
        box.addButton(QMessageBox::tr("Quit Anyway", "Quit warning button"), QMessageBox::AcceptRole);
    box.addButton(QMessageBox::tr("Cancel", "Button"), QMessageBox::RejectRole);
    box.setDefaultButton(quit);
    m_box = &box;
    m_quit = quit;
    box.exec();
    m_box = nullptr;
    m_quit = nullptr;
    return box.clickedButton() == quit;
}

void MessageBoxQuitPrompter::revise(const std::optional<QuitWarning>& warning) {
    if (!m_box || !m_quit) return;
    if (!warning) {
        m_quit->click();
        return;
    }
    m_box->setText(warning->title);
    m_box->setInformativeText(warning->message);
}

} // namespace hv
