#pragma once

#include <QFont>
#include <QString>
#include <vector>

// The app's text face: Inter at a pixel size, so widths match on every desktop; the platform's default face
// when Inter is not installed. Semibold is QFont::DemiBold.
namespace AppFont {

// Registers the app's own copy of each Inter face it draws with (regular, medium, semibold, bold), read from
// the installed font files and changed in memory so that no contextual alternate shows one character as
// another (FontPatch::keepCharacters): "2560x1440" keeps its "x", as a file name must. A face that cannot be
// read or changed stays the installed one. Once per process, main thread; font() and hasInter() call it.
void install();
// The files of the installed upright Inter faces of those weights (none without Inter or fontconfig).
[[nodiscard]] std::vector<QString> faceFiles();

[[nodiscard]] QFont font(int pixelSize, QFont::Weight weight = QFont::Normal);
// Whether Inter was found (the contact sheet says so when it was not).
[[nodiscard]] bool hasInter();

} // namespace AppFont
