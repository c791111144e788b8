#pragma once

#include "services/ShareEffects.h"

#include <QPointer>
#include <QWidget>

namespace hv {

/// ShareEffects on the desktop: the system clipboard, the desktop's URL handlers (QDesktopServices, no shell)
/// and a "More…" menu (copy, email, open the web site) below `anchor`. Without an anchor, or once it is
/// gone, the menu is not shown. Main thread only.
class DesktopShareEffects final : public ShareEffects {
public:
    explicit DesktopShareEffects(QWidget* anchor = nullptr) : m_anchor(anchor) {}

    void copyText(const QString& text) override;
    void openUrl(const QUrl& url) override;
    bool showMoreMenu(const QString& text, const QUrl& link) override;

private:
    QPointer<QWidget> m_anchor;
};

} // namespace hv
