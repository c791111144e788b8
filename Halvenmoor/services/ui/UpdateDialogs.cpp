/*
 * Presents each step of a user-requested update check as a non-modal message box, with at most one
 * shown at a time. Every show method goes through open. open dismisses the current box, then
 * creates a self-deleting box with a bold, escaped title and a rich-text body, and records it in
 * m_box. The show method then adds buttons, routes clicks to the caller's callbacks and shows the
 * box. Because m_box is a QPointer, it reads null once the box is deleted, so current() reports
 * only a live window.
 */
#include "services/ui/UpdateDialogs.h"

#include <QPushButton>

namespace hv {

namespace {

// The link targets the fully encoded URL, while the visible text drops the scheme and any trailing
// slash.
QString linkTo(const QUrl& url) {
    QString shown = url.toString(QUrl::RemoveScheme | QUrl::StripTrailingSlash);
    // Removing the scheme leaves the authority's leading "//", so it is cut to show host and path
    // alone.
    if (shown.startsWith(QLatin1String("//"))) shown = shown.mid(2);
    // Both parts are escaped because the boxes render rich text.
    return QStringLiteral("<a href=\"%1\">%2</a>")
        .arg(url.toString(QUrl::FullyEncoded).toHtmlEscaped(), shown.toHtmlEscaped());
}

} // namespace

UpdateDialogs::UpdateDialogs(QObject* parent) : QObject(parent) {}

UpdateDialogs::~UpdateDialogs() {
    // Closes any box still shown when the driver goes away.
    dismiss();
}

QMessageBox* UpdateDialogs::open(const QString& title, const QString& text) {
    dismiss();
    // The box has no parent and deletes itself when closed.
    auto* box = new QMessageBox;
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowTitle(tr("Software Update"));
    box->setTextFormat(Qt::RichText);
    // The title is escaped here; the informative text is passed through as given, so each caller
    // escapes what it puts in it.
    box->setText(QStringLiteral("<b>%1</b>").arg(title.toHtmlEscaped()));
    box->setInformativeText(text);
    box->setWindowModality(Qt::NonModal);
    m_box = box;
    return box;
}

void UpdateDialogs::showChecking(std::function<void()> cancel) {
    QMessageBox* box = open(tr("Checking for updates…"), QString());
    box->setStandardButtons(QMessageBox::Cancel);
    // The box is the connection's context, so the lambda goes away with the box. The box's only
    // button is Cancel, so any click calls cancel, if one was given.
    connect(box, &QMessageBox::buttonClicked, box, [cancel = std::move(cancel)] {
        if (cancel) cancel();
    });
    box->show();
}

void UpdateDialogs::showUpdateFound(const UpdateItem& item, std::function<void(Choice)> reply) {
    QString text = tr("Halvenmoor %1 is now available. Would you like to install it now?")
                       .arg(item.displayVersion.toHtmlEscaped());
    // A release-notes link is added only for a valid URL.
    if (item.releaseNotesUrl.isValid())
        text +=
            QStringLiteral("<br><br>") +
            QStringLiteral("<a href=\"%1\">%2</a>")
                .arg(item.releaseNotesUrl.toString(QUrl::FullyEncoded).toHtmlEscaped(), tr("Release notes"));
    QMessageBox* box = open(tr("A new version of Halvenmoor is available"), text);
    QPushButton* install = box->addButton(tr("Install Update"), QMessageBox::AcceptRole);
    QPushButton* later = box->addButton(tr("Later"), QMessageBox::RejectRole);
    QPushButton* skip = box->addButton(tr("Skip This Version"), QMessageBox::DestructiveRole);
    box->setDefaultButton(install);
    // Escape is mapped to Later, matching the reply the destroyed handler gives.
    box->setEscapeButton(later);
    // Closing the window counts as "Later"; each reply is given once.
    auto answered = std::make_shared<bool>(false);
    auto answer = [reply = std::move(reply), answered](Choice choice) {
        if (*answered) return;
        *answered = true;
        if (reply) reply(choice);
    };
    connect(box, &QMessageBox::buttonClicked, box, [=](QAbstractButton* button) {
        answer(button == install ? Choice::install : button == skip ? Choice::skip : Choice::later);
    });
    // The box is destroyed when it is closed by the user or by dismiss, so a window closed with no
    // button clicked answers Later. With this object as the context, the connection is dropped
    // once the driver itself is destroyed.
    connect(box, &QObject::destroyed, this, [=] { answer(Choice::later); });
    box->show();
}

void UpdateDialogs::showDownloading(const UpdateItem& item) {
    QMessageBox* box = open(tr("Downloading Halvenmoor %1…").arg(item.displayVersion),
                            tr("The update is checked before it is installed."));
    // The only button, relabelled Hide, closes the window; no callback is wired to it.
    box->setStandardButtons(QMessageBox::Ok);
    box->button(QMessageBox::Ok)->setText(tr("Hide"));
    box->show();
}

void UpdateDialogs::showReadyToInstall(const UpdateItem& item, std::function<void(bool now)> reply) {
    QMessageBox* box =
        open(tr("Ready to install"),
             tr("Halvenmoor %1 is ready. Restart to install it now, or it installs when you quit.")
                 .arg(item.displayVersion.toHtmlEscaped()));
    QPushButton* now = box->addButton(tr("Install and Restart"), QMessageBox::AcceptRole);
    box->addButton(tr("Later"), QMessageBox::RejectRole);
    box->setDefaultButton(now);
    // reply gets true for Install and Restart and false for Later; it is called only from a button
    // click.
    connect(box, &QMessageBox::buttonClicked, box, [now, reply = std::move(reply)](QAbstractButton* button) {
        if (reply) reply(button == now);
    });
    box->show();
}

void UpdateDialogs::showUpToDate(const QString& installedVersion) {
    QMessageBox* box = open(
        tr("You're up to date!"),
        tr("Halvenmoor %1 is currently the newest version available.").arg(installedVersion.toHtmlEscaped()));
    box->setStandardButtons(QMessageBox::Ok);
    box->show();
}

void UpdateDialogs::showError(const QString& message, const QUrl& downloadPage) {
    // The message is escaped, and the download link is appended only for a valid URL.
    QString text = message.toHtmlEscaped();
    if (downloadPage.isValid())
        text +=
            QStringLiteral("<br><br>") + tr("Download the latest version from %1.").arg(linkTo(downloadPage));
    QMessageBox* box = open(tr("Update Error"), text);
    box->setIcon(QMessageBox::Warning);
    box->setStandardButtons(QMessageBox::Ok);
    box->show();
}

void UpdateDialogs::dismiss() {
    // m_box is cleared before close, so current() is already null while the box closes and deletes
    // itself.
    if (QMessageBox* box = m_box) {
        m_box = nullptr;
        box->close();
    }
}

} // namespace hv
