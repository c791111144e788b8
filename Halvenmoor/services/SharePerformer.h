#pragma once

namespace hv {

class Preferences;
class ShareEffects;
struct ShareContent;
struct ShareTarget;

/// Carries out one share of `content` to `target`. First records "shareNudge.shared" (the app never suggests
/// sharing again), for every target, even when nothing can then be done. Web targets that copy put
/// text + " " + link on the clipboard and open the page; other web targets only open it; Mail opens a mailto:
/// address with subject "Halvenmoor" and the text and link in the body; Copy puts text + " " + link on the
/// clipboard; More… asks `effects` for its menu. A target the system does not offer does nothing more.
/// Returns true exactly when the text was put on the clipboard (the caller then shows its copied notice).
/// Main thread only.
[[nodiscard]] bool performShare(const ShareContent& content, const ShareTarget& target,
                                Preferences& preferences, ShareEffects& effects);

} // namespace hv
