#pragma once

#include <utility>

namespace hv {

/// Stores `value` in `field` and tells whether it differed: the observation rule of the models, where an
/// equal assignment stays silent.
template <class T>
bool assignChanged(T& field, T value) {
    if (field == value) return false;
    field = std::move(value);
    return true;
}

} // namespace hv
