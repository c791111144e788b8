#include "shell/MessageBoxQuitPrompter.h"

#include "shell/QuitWarning.h"

namespace hv {

bool MessageBoxQuitPrompter::quitAnyway(const QuitWarning& warning) {
    QMessageBox box;
    box.setIcon(QMessageBox::Warning);
    box.setText(warning.title);
    box.setInformativeText(warning.message);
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
