#include "services/ui/DesktopShareEffects.h"

#include "services/ShareSites.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QMenu>

namespace hv {

void DesktopShareEffects::copyText(const QString& text) {
    QGuiApplication::clipboard()->setText(text);
}

void DesktopShareEffects::openUrl(const QUrl& url) {
    (void)QDesktopServices::openUrl(url);
}

bool DesktopShareEffects::showMoreMenu(const QString& text, const QUrl& link) {
    if (!m_anchor) return false;
    auto* menu = new QMenu(m_anchor);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    //: Share menu: put the text and link on the clipboard
    menu->addAction(QObject::tr("Copy"), [text] { QGuiApplication::clipboard()->setText(text); });
    //: Share menu: write an email with the text and link
    menu->addAction(QObject::tr("Email"),
                    [text] { (void)QDesktopServices::openUrl(ShareSites::mailLink(text)); });
    //: Share menu: open the product's web site
    menu->addAction(QObject::tr("Open Website"), [link] { (void)QDesktopServices::openUrl(link); });
    menu->popup(m_anchor->mapToGlobal(QPoint(0, m_anchor->height())));
    return true;
}

} // namespace hv
