/*
 * Keeps the first restrictedSampleLimit restricted paths under a mutex, while the restricted count
 * itself stays a lock-free atomic.
 */
#include "scan/ScanProgress.h"

namespace hv {

std::vector<std::string> ScanProgress::restrictedPaths() const {
    std::lock_guard lock(m_sampleMutex);
    return m_sample;
}

void ScanProgress::recordRestricted(std::string path) {
    m_restricted.fetch_add(1, std::memory_order_relaxed);
    std::lock_guard lock(m_sampleMutex);
    if (m_sample.size() < restrictedSampleLimit) m_sample.push_back(std::move(path));
    // Sets the flag that sampleHasRoom reads once the sample is full.
    if (m_sample.size() >= restrictedSampleLimit) m_sampleFull.store(true, std::memory_order_relaxed);
}

} // namespace hv
