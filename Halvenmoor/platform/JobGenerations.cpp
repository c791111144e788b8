/*
 * Generations come from one counter shared by all keys, so a number is never reused and a key with
 * no entry has no current generation.
 */
#include "platform/JobGenerations.h"

namespace hv {

uint64_t JobGenerations::begin(const std::string& key) {
    const uint64_t generation = m_next++;
    m_current[key] = generation;
    return generation;
}

void JobGenerations::invalidate(const std::string& key) {
    m_current[key] = m_next++;
}

bool JobGenerations::isCurrent(const std::string& key, uint64_t generation) const {
    const auto it = m_current.find(key);
    return it != m_current.end() && it->second == generation;
}

} // namespace hv
