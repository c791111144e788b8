#pragma once

#include "kit/HoverFade.h"
#include <QAbstractButton>

namespace hv {

// One crumb of the path bar: a folder's title on one line, 13 px, bold when it is the place shown (then it
// does not react to clicks), cut with an ellipsis beyond 180 px; primary text when current or hovered, else
// secondary. The title is plain text: "&" and "<" show as they are, make no keyboard mnemonic and no
// markup; a cut title shows in full in the tooltip.
class PathCrumb : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int kMaxWidth = 180;

    explicit PathCrumb(QWidget* parent = nullptr);

    void setCrumb(const QString& title, bool isCurrent);
    [[nodiscard]] const QString& title() const { return m_title; }
    [[nodiscard]] bool isCurrent() const { return m_current; }
    [[nodiscard]] bool isHovered() const { return m_hover->isHovered(); }
    // The text drawn: the title, cut to kMaxWidth.
    [[nodiscard]] QString shownText() const;
    [[nodiscard]] QColor textColor(bool isDark) const;

    // The width the crumb of `title` takes.
    [[nodiscard]] static int idealWidth(const QString& title, bool isCurrent);
    [[nodiscard]] static QFont font(bool isCurrent);

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_title;
    bool m_current = false;
    HoverFade* m_hover = nullptr; // instant: the hover look shows at once
};

} // namespace hv
