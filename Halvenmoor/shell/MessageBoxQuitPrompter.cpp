#include "shell/MessageBoxQuitPrompter.h"

#include "shell/QuitWarning.h"

#include <QMessageBox>
#include <QPushButton>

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
    box.exec();
    return box.clickedButton() == quit;
}

} // namespace hv
