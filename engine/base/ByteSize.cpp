/*
 * Formats byte counts as a number and a unit. The base is a plain atomic read with no ordering.
 * The separator and unit-name function live in an immutable Formatting snapshot that is replaced
 * whole under a mutex. parts() takes one snapshot per call, so its number and unit always come
 * from the same settings. It prints small counts exactly; otherwise it divides by the base, rounds
 * to tenths, and promotes the unit when rounding reaches the base.
 */
#include "base/ByteSize.h"

#include <array>
#include <atomic>
#include <charconv>
#include <cmath>
#include <memory>
#include <mutex>

namespace hv::ByteSize {

namespace {

// Separator and unit names change together rarely and are read often: readers copy a shared snapshot under
// a short lock and format without it, so a slow or re-entrant unit-name function never blocks a writer.
struct Formatting {
    std::string separator = ".";
    UnitNameFunction unitName;
};

std::atomic<double> g_base{1000.0};
std::mutex g_formattingLock;
std::shared_ptr<const Formatting> g_formatting = std::make_shared<const Formatting>();

std::shared_ptr<const Formatting> formatting() {
    std::lock_guard lock(g_formattingLock);
    return g_formatting;
}

template <typename Change>
void updateFormatting(Change&& change) {
    std::lock_guard lock(g_formattingLock);
    // Copy-on-write: readers still holding the old snapshot keep it alive through their
    // shared_ptr, so it never changes under them.
    auto next = std::make_shared<Formatting>(*g_formatting);
    change(*next);
    g_formatting = std::move(next);
}

std::string unitText(const Formatting& f, const std::string& key) {
    return f.unitName ? f.unitName(key) : key;
}

constexpr std::array<const char*, 6> unitKeys{"bytes", "KB", "MB", "GB", "TB", "PB"};
constexpr int lastUnit = 5;

double roundToTenth(double v) {
    return std::round(v * 10.0) / 10.0;
}

// `precision` digits after the point; independent of LC_NUMERIC, and defined for any double.
std::string fixed(double v, int precision) {
    char buffer[400];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed, precision);
    return std::string(buffer, result.ptr);
}

} // namespace

double defaultBase() {
    return g_base.load(std::memory_order_relaxed);
}

void setDefaultBase(double base) {
    g_base.store(base, std::memory_order_relaxed);
}

std::string decimalSeparator() {
    return formatting()->separator;
}

void setDecimalSeparator(std::string separator) {
    updateFormatting([&](Formatting& f) { f.separator = std::move(separator); });
}

UnitNameFunction unitName() {
    const auto f = formatting();
    if (f->unitName) return f->unitName;
    // An empty mapping is reported as identity, so callers always get something callable.
    return [](const std::string& key) { return key; };
}

void setUnitName(UnitNameFunction mapping) {
    updateFormatting([&](Formatting& f) { f.unitName = std::move(mapping); });
}

Parts parts(uint64_t bytes, double base) {
    const auto f = formatting();
    double v = static_cast<double>(bytes);
    // A count below the base stays exact: with base 1000, 999 gives "999 bytes".
    if (base > v) {
        char buffer[24];
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, bytes);
        return {std::string(buffer, result.ptr), unitText(*f, bytes == 1 ? "byte" : "bytes")};
    }
    int index = 0;
    // Stops at PB, so larger values stay in PB with a number above the base.
    while (v >= base && index < lastUnit) {
        v /= base;
        ++index;
    }
    double r = roundToTenth(v);
    // Worked: 999,960 bytes at base 1000 is 999.96 KB, which rounds to 1000.0; promotion turns
    // that into 1.0 MB, printed as "1 MB".
    if (index < lastUnit && r >= base) {
        ++index;
        r = roundToTenth(r / base);
    }
    std::string number;
    // A whole result drops the fraction: 2,000,000 bytes at base 1000 gives "2 MB".
    if (r == std::round(r)) {
        number = fixed(r, 0);
    } else {
        number = fixed(r, 1);
        if (f->separator != ".") {
            const size_t point = number.find('.');
            if (point != std::string::npos) number.replace(point, 1, f->separator);
        }
    }
    return {std::move(number), unitText(*f, unitKeys[size_t(index)])};
}

std::string string(uint64_t bytes) {
    return parts(bytes, defaultBase()).joined();
}

} // namespace hv::ByteSize
