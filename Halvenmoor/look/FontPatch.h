#pragma once

#include <QByteArray>
#include <optional>

// Changes to a font's own bytes, made in memory before the font is registered with the application.
namespace FontPatch {

// `font` (one OpenType or TrueType face) with its contextual alternates (the `calt` feature, which shapers
// apply by default) kept from showing one character as another: Inter draws the "x" of "2560x1440" as "×"
// and "->" as an arrow, so a file name would not show as it is on disk. What such a rule may still do is
// draw a character in another form of itself (a colon raised between digits, brackets around capitals).
//
// In every lookup the feature reaches, directly or through a contextual rule: a single substitution that
// turns a glyph into one of another character becomes a substitution of the glyph by itself, and a ligature
// (several characters made one glyph) is emptied. A glyph's characters are those the character map gives
// it, and for a glyph the map does not name, those of the glyphs a substitution of another feature turns
// into it (the case form of "×" is a form of "×"). Lookups that another feature uses too are left alone.
//
// None when the font cannot be read as a single face with the tables this needs, or when it needs no
// change; the caller then uses the font as it is. Never reads outside `font`.
[[nodiscard]] std::optional<QByteArray> keepCharacters(const QByteArray& font);

} // namespace FontPatch
