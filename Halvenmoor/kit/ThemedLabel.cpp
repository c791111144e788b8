/*
 * Paints a label whose text colour follows its tone: primary, secondary or accent. At each paint
 * it resolves the colour from the current appearance and writes it into the palette's WindowText
 * before QLabel draws.
 */
#include "kit/ThemedLabel.h"

#include "look/Appearance.h"
#include "look/Theme.h"

namespace hv {

ThemedLabel::ThemedLabel(const QString& text, Tone tone, const QFont& font, QWidget* parent)
    : QLabel(text, parent), m_tone(tone) {
    setFont(font);
}

void ThemedLabel::paintEvent(QPaintEvent* event) {
    const bool dark = Appearance::currentIsDark();
    const QColor color = m_tone == primary     ? Theme::primaryText.color(dark)
                         : m_tone == secondary ? Theme::secondaryText.color(dark)
                                               : Theme::accentText.color(dark);
    QPalette p = palette();
    // The palette is written only on a change, because setting it on every paint would raise
    // change events and further repaints.
    if (p.color(QPalette::WindowText) != color) {
        p.setColor(QPalette::WindowText, color);
        setPalette(p);
    }
    QLabel::paintEvent(event);
}

} // namespace hv
