#pragma once

#include "look/DynamicColor.h"

#include <QWidget>

namespace hv {

/// A text of the sources page painted as plain text (never markup) in a palette colour resolved at paint
/// time: one line shortened in the middle or at its end, or up to `maxLines` wrapped lines with the last
/// one shortened. Digits may sit in fixed-width cells. Screen readers read it as static text, whole.
class ThemedText : public QWidget {
    Q_OBJECT
public:
    ThemedText(const QFont& font, DynamicColor color, QWidget* parent = nullptr);
    void setText(const QString& text);
    [[nodiscard]] const QString& text() const { return m_text; }
    void setColor(DynamicColor color);
    [[nodiscard]] DynamicColor color() const { return m_color; }
    void setTextFont(const QFont& font);
    /// Horizontal alignment (Qt::AlignLeft, AlignHCenter, AlignRight).
    void setAlignment(Qt::Alignment alignment);
    void setElideMode(Qt::TextElideMode mode);
    void setMaxLines(int lines);
    void setTabularDigits(bool tabular);

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;
    [[nodiscard]] bool hasHeightForWidth() const override { return m_maxLines > 1; }
    [[nodiscard]] int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    [[nodiscard]] QStringList lines(double width) const;

    QString m_text;
    DynamicColor m_color;
    Qt::Alignment m_alignment = Qt::AlignLeft;
    Qt::TextElideMode m_elide = Qt::ElideRight;
    int m_maxLines = 1;
    bool m_tabular = false;
};

} // namespace hv
