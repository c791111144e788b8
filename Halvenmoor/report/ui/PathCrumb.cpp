#include "report/ui/PathCrumb.h"

#include "look/AppFont.h"
#include "look/Appearance.h"
#include "look/Theme.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QTextDocument>
#include <cmath>

namespace hv {

namespace {
constexpr int kHeight = 20;
} // namespace

PathCrumb::PathCrumb(QWidget* parent) : QAbstractButton(parent) {
    m_hover = new HoverFade(this, 0);
    setAttribute(Qt::WA_Hover);
    // Tab reaches it (the path bar draws its ring); a click leaves the keyboard focus where it was.
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QFont PathCrumb::font(bool isCurrent) {
    return AppFont::font(13, isCurrent ? QFont::Bold : QFont::Normal);
}

int PathCrumb::idealWidth(const QString& title, bool isCurrent) {
    // A cut title takes only the width of what is drawn, so no gap opens before the next separator.
    const QFontMetricsF metrics(font(isCurrent));
    const QString shown = metrics.elidedText(title, Qt::ElideRight, kMaxWidth);
    return std::min(int(std::ceil(metrics.horizontalAdvance(shown))), kMaxWidth);
}

void PathCrumb::setCrumb(const QString& title, bool isCurrent) {
    if (title == m_title && isCurrent == m_current) return;
    m_title = title;
    m_current = isCurrent;
    // Never setText(): a button's text makes "&x" an Alt+X shortcut.
    setAccessibleName(title);
    setEnabled(!isCurrent);
    const QString shown = shownText();
    setToolTip(shown == title ? QString() : Qt::convertFromPlainText(title, Qt::WhiteSpaceNormal));
    updateGeometry();
    update();
}

QString PathCrumb::shownText() const {
    return QFontMetricsF(font(m_current)).elidedText(m_title, Qt::ElideRight, kMaxWidth);
}

QColor PathCrumb::textColor(bool isDark) const {
    return (m_current || m_hover->isHovered() ? Theme::primaryText : Theme::secondaryText).color(isDark);
}

QSize PathCrumb::sizeHint() const {
    return {idealWidth(m_title, m_current), kHeight};
}

void PathCrumb::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setFont(font(m_current));
    painter.setPen(textColor(Appearance::currentIsDark()));
    // Plain drawing: no mnemonic underline, no markup.
    painter.drawText(QRectF(rect()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shownText());
}

} // namespace hv
