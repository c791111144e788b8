/*
 * Turns a formatted byte size into three pieces (integer, fraction, unit) and measures and draws
 * them as boxes of text width. The fraction and unit boxes have fixed widths, and draw() places
 * the boxes leftward from a right edge, so rows drawn at the same right edge line up on their
 * separators and units. columnWidth() and columnDigits() size a size column in advance from the
 * widest number it must hold.
 */
#include "report/SizeText.h"

#include "look/AppFont.h"
#include "look/TabularText.h"
#include "report/TextWidth.h"

#include <QCoreApplication>
#include <QFontMetricsF>
#include <algorithm>

namespace hv {

namespace {

QString separatorText() {
    return QString::fromStdString(ByteSize::decimalSeparator());
}

// Compares against the unit names as ByteSize::unitName() shows them (the raw keys when no name
// function is set), so either byte form, singular or plural, becomes the short "B".
bool isByteUnit(const std::string& unit) {
    const ByteSize::UnitNameFunction name = ByteSize::unitName();
    const auto shown = [&](const char* key) { return name ? name(key) : std::string(key); };
    return unit == shown("bytes") || unit == shown("byte");
}

} // namespace

SizeText::Pieces SizeText::split(const ByteSize::Parts& parts, const std::string& separator) {
    Pieces pieces;
    // An empty separator is treated as absent rather than searched for. Example: "12.5" with "."
    // gives integer "12" and fraction ".5"; "512" gives integer "512" and an empty fraction.
    const size_t at = separator.empty() ? std::string::npos : parts.number.find(separator);
    if (at == std::string::npos) {
        pieces.integer = QString::fromStdString(parts.number);
    } else {
        pieces.integer = QString::fromStdString(parts.number.substr(0, at));
        pieces.fraction = QString::fromStdString(parts.number.substr(at));
    }
    // The same text and comment as the size column's unit labels, so that both share one translation.
    pieces.unit = isByteUnit(parts.unit)
                      ? QCoreApplication::translate("DisplayText", "B",
                                                    "Size unit: bytes, abbreviated, in size columns")
                      : QString::fromStdString(parts.unit);
    return pieces;
}

SizeText::SizeText(const ByteSize::Parts& parts, int pixelSize, QFont::Weight weight)
    : m_pieces(split(parts, ByteSize::decimalSeparator())), m_pixelSize(pixelSize), m_weight(weight) {}

SizeText SizeText::of(uint64_t bytes, int pixelSize, QFont::Weight weight) {
    return SizeText(ByteSize::parts(bytes, ByteSize::defaultBase()), pixelSize, weight);
}

QFont SizeText::font() const {
    return AppFont::font(m_pixelSize, m_weight);
}

double SizeText::integerWidth() const {
    return textWidth(m_pieces.integer, m_pixelSize, m_weight);
}

double SizeText::fractionBoxWidth() const {
    // Always the separator plus one "0", whatever fraction this size has, so every row reserves
    // the same fraction box.
    return textWidth(separatorText() + u'0', m_pixelSize, m_weight);
}

double SizeText::unitBoxWidth() const {
    return m_pixelSize * 0.28 + widestUnitWidth(m_pixelSize, m_weight);
}

double SizeText::width() const {
    return integerWidth() + fractionBoxWidth() + unitBoxWidth();
}

void SizeText::draw(QPainter& painter, double right, double baseline, const QColor& color) const {
    const QFont f = font();
    const double unitBox = unitBoxWidth();
    const double fractionBox = fractionBoxWidth();
    const double integer = integerWidth();
    // Worked example: right 200, unit box 30 and fraction box 10 give fractionLeft 160; the
    // integer box then spans from 160 − its width to 160.
    const double fractionLeft = right - unitBox - fractionBox;
    painter.save();
    painter.setPen(color);
    // TabularText aligns on the rect's top; a rect whose top is the ascent above the baseline puts the
    // text's baseline where asked.
    const double top = baseline - QFontMetricsF(f).ascent();
    const double height = QFontMetricsF(f).height();
    // The integer box is exactly the integer's own width and ends at fractionLeft, so left-aligned
    // text in it ends flush against the separator.
    TabularText::draw(painter, QRectF(fractionLeft - integer, top, integer, height),
                      Qt::AlignLeft | Qt::AlignTop, m_pieces.integer, f);
    // With no fraction the box is left blank, so the unit still starts where it does in rows that
    // have decimals.
    if (!m_pieces.fraction.isEmpty())
        TabularText::draw(painter, QRectF(fractionLeft, top, fractionBox, height),
                          Qt::AlignLeft | Qt::AlignTop, m_pieces.fraction, f);
    TabularText::draw(painter, QRectF(right - unitBox, top, unitBox, height), Qt::AlignRight | Qt::AlignTop,
                      m_pieces.unit, f);
    painter.restore();
}

double SizeText::columnWidth(int pixelSize, int integerDigits) {
    // A run of nines, at least one: integerDigits 3 gives "999", and 0 or less gives "9".
    const QString digits(std::max(integerDigits, 1), u'9');
    return textWidth(digits, pixelSize, QFont::Normal) +
           textWidth(separatorText() + u'0', pixelSize, QFont::Normal) +
           widestUnitWidth(pixelSize, QFont::Normal) + 0.28 * pixelSize;
}

int SizeText::columnDigits() {
    // A base above 1000 (binary units) needs a fourth integer digit.
    return ByteSize::defaultBase() > 1000 ? 4 : 3;
}

} // namespace hv
