#pragma once

#include <QLabel>

namespace hv {

/// A label in one of the palette's text colours, resolved with the current appearance when painted.
class ThemedLabel : public QLabel {
    Q_OBJECT
public:
    enum Tone { primary, secondary, accent };
    ThemedLabel(const QString& text, Tone tone, const QFont& font, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Tone m_tone;
};

} // namespace hv
