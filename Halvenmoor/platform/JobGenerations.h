#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

namespace hv {

/// Per-key job generations: a job remembers the generation it was started with, and its result is applied
/// only while that generation is still the key's current one. Starting a newer job for the key (or
/// invalidating it) makes every older result stale. Keys are source ids. Main thread only.
class JobGenerations {
public:
    /// A new generation for `key`; every earlier one of it becomes stale.
    uint64_t begin(const std::string& key);
    /// Makes every generation of `key` stale.
    void invalidate(const std::string& key);
    /// Whether `generation` is the current generation of `key`.
    [[nodiscard]] bool isCurrent(const std::string& key, uint64_t generation) const;

private:
    std::unordered_map<std::string, uint64_t> m_current;
    uint64_t m_next = 1;
};

} // namespace hv
