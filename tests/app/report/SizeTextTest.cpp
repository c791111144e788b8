#include "report/SizeText.h"
#include "base/ByteSize.h"
#include "model/DisplayText.h"
#include "report/TextWidth.h"

#include <gtest/gtest.h>

using hv::SizeText;
namespace ByteSize = hv::ByteSize;

namespace {

// Restores ByteSize's process-wide settings after a test changes them.
class SizeTextTest : public ::testing::Test {
protected:
    void TearDown() override {
        ByteSize::setDefaultBase(1000);
        ByteSize::setDecimalSeparator(".");
        ByteSize::setUnitName({});
    }
};

TEST_F(SizeTextTest, SplitsAtTheFirstSeparatorAndNamesBytesB) {
    struct Case {
        ByteSize::Parts parts;
        std::string separator;
        SizeText::Pieces expected;
    };
    const Case cases[] = {
        {{"512", "bytes"}, ".", {"512", "", "B"}},
        {{"1", "byte"}, ".", {"1", "", "B"}},
        {{"1.5", "GB"}, ".", {"1", ".5", "GB"}},
        {{"1,5", "GB"}, ",", {"1", ",5", "GB"}},
        // A point is no separator where the comma is one.
        {{"1.5", "GB"}, ",", {"1.5", "", "GB"}},
        {{"12,3,4", "MB"}, ",", {"12", ",3,4", "MB"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.parts.joined());
        EXPECT_EQ(SizeText::split(c.parts, c.separator), c.expected);
    }
}

TEST_F(SizeTextTest, ByteUnitsAreRecognisedUnderTheirShownNames) {
    ByteSize::setUnitName([](const std::string& key) {
        if (key == "bytes") return std::string("octets");
        if (key == "byte") return std::string("octet");
        return key == "GB" ? std::string("Go") : key;
    });
    EXPECT_EQ(SizeText::split({"512", "octets"}, ".").unit, "B");
    EXPECT_EQ(SizeText::split({"1", "octet"}, ".").unit, "B");
    EXPECT_EQ(SizeText::split({"2", "Go"}, ".").unit, "Go");
    // "bytes" is no longer the shown name, so it is a unit like any other.
    EXPECT_EQ(SizeText::split({"2", "bytes"}, ".").unit, "bytes");
}

TEST_F(SizeTextTest, ACommaSeparatedSizeKeepsItsBoxesAndItsWidth) {
    ByteSize::setDecimalSeparator(",");
    const SizeText size = SizeText::of(1'500'000'000, 14);
    EXPECT_EQ(size.pieces(), (SizeText::Pieces{"1", ",5", "GB"}));
    EXPECT_EQ(size.fractionBoxWidth(), hv::textWidth(",0", 14, QFont::Normal));
    // A whole number keeps the empty fraction box, so units line up with those of fractional sizes.
    EXPECT_EQ(SizeText::of(2'000'000'000, 14).width() - hv::textWidth("2", 14, QFont::Normal),
              size.width() - hv::textWidth("1", 14, QFont::Normal));
}

TEST_F(SizeTextTest, TheSizeColumnHoldsEveryFourDigitBinarySize) {
    ByteSize::setDefaultBase(1024);
    const uint64_t sizes[] = {
        1023,    // "1023 B"
        1023959, // 999.96 KB rounds to "1000 KB" (not yet 1024)
        1048473, // "1023.9 KB"
        999,     // "999 B"
    };
    const double column = SizeText::columnWidth(14, SizeText::columnDigits());
    for (uint64_t bytes : sizes) {
        const SizeText size = SizeText::of(bytes, 14);
        EXPECT_LE(size.width(), column) << size.pieces().integer.toStdString();
    }
    EXPECT_EQ(SizeText::of(1023959, 14).pieces().integer, "1000");
}

TEST_F(SizeTextTest, DecimalColumnsNeedThreeDigitsOnly) {
    EXPECT_EQ(SizeText::columnDigits(), 3);
    const double column = SizeText::columnWidth(14, SizeText::columnDigits());
    for (uint64_t bytes : {uint64_t(999), uint64_t(999'949), uint64_t(999'999), uint64_t(999'900'000'000)})
        EXPECT_LE(SizeText::of(bytes, 14).width(), column) << bytes;
}

TEST_F(SizeTextTest, BoldSizesAreMeasuredBold) {
    // Measured as regular, a bold number would spill over its box into the unit.
    EXPECT_GT(hv::textWidth("888", 20, QFont::Bold), hv::textWidth("888", 20, QFont::Normal));
    EXPECT_EQ(SizeText::of(888, 20, QFont::Bold).integerWidth(), hv::textWidth("888", 20, QFont::Bold));
}

} // namespace
