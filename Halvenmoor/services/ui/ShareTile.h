#pragma once

#include "kit/HoverFade.h"
#include "services/ShareTarget.h"

#include <QAbstractButton>

namespace hv {

/// One share target as a 64-wide tile: a 44×44 rounded box in the target's colour with its glyph, the name
/// below. Hover enlarges the box by 6 % and brightens the name. A target the system does not offer is shown
/// disabled with the reason as its tooltip and description. Tab reaches it (the panel rings it); Space
/// clicks it. Emits clicked(); what a click does is the panel's.
class ShareTile final : public QAbstractButton {
    Q_OBJECT
public:
    explicit ShareTile(ShareTarget target, QWidget* parent = nullptr);

    [[nodiscard]] const ShareTarget& target() const { return m_target; }
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ShareTarget m_target;
    HoverFade* m_hover = nullptr; // instant: the hover look shows at once
};

} // namespace hv
