#pragma once

#include <QString>
#include <cstdint>

namespace hv {

/// What a share says: after one emptying (the bytes it freed), at a milestone (the all-time total), or a
/// recommendation of the app. A value type; two are equal when kind and bytes are.
struct ShareContent {
    enum class Kind { freed, milestone, app };

    Kind kind = Kind::app;
    /// The freed bytes or the all-time total; 0 for `app`.
    uint64_t bytes = 0;

    [[nodiscard]] static ShareContent freed(uint64_t bytes) { return {Kind::freed, bytes}; }
    [[nodiscard]] static ShareContent milestone(uint64_t total) { return {Kind::milestone, total}; }
    [[nodiscard]] static ShareContent app() { return {Kind::app, 0}; }

    /// The share sentence in the current language; a size follows the app's unit base and decimal separator.
    [[nodiscard]] QString text() const;

    friend bool operator==(const ShareContent&, const ShareContent&) = default;
};

} // namespace hv
