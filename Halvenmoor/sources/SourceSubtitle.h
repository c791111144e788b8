#pragma once

#include "sources/SourceTexts.h"

#include <QWidget>

namespace hv {

/// The one-line (or two-line, centred) description under a source's name, painted as plain text: the
/// subtitle in the secondary colour (warning for an administrator error) and the scan age after it in the
/// tertiary colour. The owner sets the content whenever the source changes.
class SourceSubtitle : public QWidget {
    Q_OBJECT
public:
    /// `lines` 1: one line, leading-aligned, the subtitle shortened at its end to leave room for the age.
    /// `lines` 2: up to two centred lines, the age (if any) appended.
    SourceSubtitle(int lines, int pixelSize, QWidget* parent = nullptr);
    void setSubtitle(SourceTexts::Subtitle subtitle);
    [[nodiscard]] const SourceTexts::Subtitle& subtitle() const { return m_subtitle; }
    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;
    [[nodiscard]] bool hasHeightForWidth() const override { return m_lines > 1; }
    [[nodiscard]] int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    SourceTexts::Subtitle m_subtitle;
    int m_lines;
};

} // namespace hv
