#pragma once

#include <QFont>

// The app's text face: Inter at a pixel size, so widths match on every desktop; the platform's default face
// when Inter is not installed. Semibold is QFont::DemiBold.
namespace AppFont {

[[nodiscard]] QFont font(int pixelSize, QFont::Weight weight = QFont::Normal);
// Whether Inter was found (the contact sheet says so when it was not).
[[nodiscard]] bool hasInter();

} // namespace AppFont
