#pragma once

#include "kit/HoverFade.h"
#include "services/ui/SharePopover.h"

#include <QAbstractButton>
#include <QPointer>

class BrandMark;

namespace hv {

class Preferences;

/// The quiet centre-toolbar button: the product mark and a small chevron on a capsule that fills with the
/// row-hover colour while hovered or open; tooltip "Share Halvenmoor". A click opens the share panel for the
/// app below it, a second click closes it. It never opens by itself and never shakes. `preferences` records
/// a share and must outlive the button. Main thread only.
class BrandShareButton final : public QAbstractButton {
    Q_OBJECT
public:
    explicit BrandShareButton(Preferences& preferences, QWidget* parent = nullptr);
    ~BrandShareButton() override;

    [[nodiscard]] bool isPresented() const { return m_popup != nullptr; }
    /// The open pop-up, or null.
    [[nodiscard]] SharePopover* popup() const { return m_popup; }
    [[nodiscard]] bool isHovered() const { return m_hover->isHovered(); }
    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    [[nodiscard]] bool hitButton(const QPoint& pos) const override;

private:
    void toggle();

    Preferences& m_preferences;
    BrandMark* m_mark;
    QPointer<SharePopover> m_popup;
    HoverFade* m_hover = nullptr; // instant: the hover look shows at once
};

} // namespace hv
