#include "sources/DialogFolderChooser.h"

#include "platform/Log.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>
#include <QWindow>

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

// The name field's completion list is a pop-up: a click outside it only closes it, and Qt's own replay of
// that press to the widget under the pointer comes after the button has been released, so "Scan" would take
// a second click. While it lives (the chooser runs), this passes such a press on at once, before the release
// arrives, to the dialog's window, as if the list had not been there: one click closes the list and presses
// the button. It watches the whole application, ahead of the completion's own filter, which would take the
// press.
class ClickThroughCompletion : public QObject {
public:
    ClickThroughCompletion(QCompleter& completion, QWidget& dialog)
        : m_completion(completion), m_dialog(dialog) {
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::MouseButtonPress || !watched->isWidgetType()) return false;
        auto* popup = static_cast<QWidget*>(watched);
        if (popup->windowType() != Qt::Popup || popup != static_cast<QWidget*>(m_completion.popup()))
            return false;
        const auto* press = static_cast<QMouseEvent*>(event);
        if (popup->rect().contains(press->position().toPoint())) return false;
        const QPoint global = press->globalPosition().toPoint();
        // No replay of Qt's own on top of this one.
        popup->setAttribute(Qt::WA_NoMouseReplay);
        popup->hide();
        // To the dialog's window rather than to the widget: the window picks the widget, which then holds the
        // pointer until the release, as for any press.
        QWindow* window = m_dialog.windowHandle();
        if (window && window->geometry().contains(global)) {
            const QPointF at = window->mapFromGlobal(QPointF(global));
            QMouseEvent passed(QEvent::MouseButtonPress, at, at, QPointF(global), press->button(),
                               press->buttons(), press->modifiers());
            QApplication::sendEvent(window, &passed);
        }
        return true;
    }

private:
    QCompleter& m_completion;
    QWidget& m_dialog;
};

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
    if (auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) {
        QObject::disconnect(field, SIGNAL(textChanged(QString)), dialog.get(),
                            SLOT(_q_autoCompleteFileName(QString)));
    }
    return dialog;
}

std::optional<std::string> DialogFolderChooser::chooseFolder() {
    const std::unique_ptr<QFileDialog> dialog = makeDialog();
    std::unique_ptr<ClickThroughCompletion> clickThrough;
    if (const auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        field && field->completer())
        clickThrough = std::make_unique<ClickThroughCompletion>(*field->completer(), *dialog);
    // Read as the dialog accepts, the folder typed first: a folder clicked before stays selected while
    // another is typed. Events still queued when it accepts may change the selection before exec() returns.
    std::optional<QString> chosen;
    QObject::connect(dialog.get(), &QDialog::accepted, dialog.get(), [&chosen, d = dialog.get()] {
        chosen = typedFolder(*d);
        if (chosen) return;
        const QStringList selected = d->selectedFiles();
        if (!selected.isEmpty() && !selected.first().isEmpty()) chosen = selected.first();
    });
    // Once placed: where the accept button is on the screen, for scripted runs that click it.
    QTimer::singleShot(0, dialog.get(), [d = dialog.get()] {
        const auto* buttons = d->findChild<QDialogButtonBox*>();
        const QPushButton* accept = buttons ? buttons->button(QDialogButtonBox::Open) : nullptr;
        if (!accept) return;
        const QRect r(accept->mapToGlobal(QPoint(0, 0)), accept->size());
        hvTrace("chooser", QStringLiteral("accept button %1,%2,%3,%4")
                               .arg(r.x())
                               .arg(r.y())
                               .arg(r.width())
                               .arg(r.height())
                               .toStdString());
    });
    if (dialog->exec() != QDialog::Accepted || !chosen) return std::nullopt;
    return QFile::encodeName(*chosen).toStdString();
}

} // namespace hv
