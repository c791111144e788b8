#pragma once

#include "services/ShareContent.h"

#include <QWidget>
#include <memory>

class QLabel;

namespace hv {

class Preferences;
class ShareEffects;
class ShareTile;

/// The content of every share pop-up: a header (the friendly two-line one when the app suggested sharing), a
/// preview of exactly what is shared, the twelve targets as tiles, and a footnote that turns into a "copied"
/// notice once a share put the text on the clipboard; it stays so for the panel's life. 320 wide, with no
/// background of its own: the pop-up it sits in paints the card.
/// A tile click runs performShare with `preferences` (which records the share) and `effects`; without
/// effects the desktop's are used, with the "More…" menu below the panel's tile. Main thread only.
class SharePanel final : public QWidget {
    Q_OBJECT
public:
    SharePanel(ShareContent content, bool isNudge, Preferences& preferences,
               std::shared_ptr<ShareEffects> effects = nullptr, QWidget* parent = nullptr);
    ~SharePanel() override;

    [[nodiscard]] const ShareContent& content() const { return m_content; }
    [[nodiscard]] bool isNudge() const { return m_isNudge; }
    /// The text was put on the clipboard by a share from this panel.
    [[nodiscard]] bool isCopied() const { return m_copied; }
    /// The tiles in target order.
    [[nodiscard]] const std::vector<ShareTile*>& tiles() const { return m_tiles; }
    /// The header's title, the preview and the footnote, as shown.
    [[nodiscard]] QString titleText() const;
    [[nodiscard]] QString previewText() const;
    [[nodiscard]] QString footnoteText() const;

private:
    void share(ShareTile* tile);
    void showCopied();

    ShareContent m_content;
    bool m_isNudge;
    Preferences& m_preferences;
    std::shared_ptr<ShareEffects> m_effects;
    bool m_copied = false;
    std::vector<ShareTile*> m_tiles;
    QLabel* m_title = nullptr;
    QLabel* m_preview = nullptr;
    QLabel* m_footnote = nullptr;
};

} // namespace hv
