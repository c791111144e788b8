#pragma once

#include <QString>
#include <QUrl>

namespace hv {

/// What a share does outside the app: the clipboard, opening an address in the user's browser or mail
/// program, and the "More…" menu. The desktop implementation is DesktopShareEffects; the share panel supplies
/// the menu, tests record. Main thread only.
class ShareEffects {
public:
    virtual ~ShareEffects() = default;
    /// Replaces the clipboard's content with `text` as plain text.
    virtual void copyText(const QString& text) = 0;
    /// Opens `url` with the desktop's handler for its scheme (https: the browser, mailto: the mail program).
    /// Failure to open is not reported: nothing shows.
    virtual void openUrl(const QUrl& url) = 0;
    /// Shows the "More…" menu for `text` and `link`; false when there is nowhere to show it.
    virtual bool showMoreMenu(const QString& text, const QUrl& link) = 0;
};

} // namespace hv
