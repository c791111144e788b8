/*
 * Carries out one share in a fixed order: it records the shared flag, builds the text-plus-link
 * string once, then lets the target's kind choose to copy, open a page or a mailto: address, or
 * hand over to the menu. The return value only reports whether the clipboard was written.
 */
#include "services/SharePerformer.h"

#include "platform/Preferences.h"
#include "services/ShareContent.h"
#include "services/ShareEffects.h"
#include "services/ShareNudgeKeys.h"
#include "services/ShareSites.h"
#include "services/ShareTarget.h"

namespace hv {

bool performShare(const ShareContent& content, const ShareTarget& target, Preferences& preferences,
                  ShareEffects& effects) {
    preferences.setValue(QString::fromLatin1(ShareNudgeKeys::shared), true);
    const QString joined = content.text() + QChar(' ') + ShareSites::linkText();
    switch (target.kind) {
    case ShareTarget::Kind::web: {
        if (target.copiesText) effects.copyText(joined);
        if (const auto url = target.webLink(content)) effects.openUrl(*url);
        // A copying web target returns true even when webLink gives nothing, because the copy has
        // already happened.
        return target.copiesText;
    }
    case ShareTarget::Kind::service:
        if (!target.unavailableReason.isEmpty()) return false;
        if (target.service == ShareTarget::Service::mail)
            effects.openUrl(
                ShareSites::mailLink(content.text() + QStringLiteral("\n\n") + ShareSites::linkText()));
        return false;
    case ShareTarget::Kind::copy:
        effects.copyText(joined);
        return true;
    case ShareTarget::Kind::more:
        (void)effects.showMoreMenu(joined, ShareSites::productLink());
        return false;
    }
    return false;
}

} // namespace hv
