#include "volumes/TimedCall.h"

#include <set>

namespace hv::TimedCallRegistry {

namespace {
struct Registry {
    std::mutex mutex;
    std::set<std::string> running;
};
// Never destroyed: detached calls may still release their key while the process exits.
Registry& registry() {
    static auto* r = new Registry;
    return *r;
}
} // namespace

bool claim(const std::string& key) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    if (r.running.size() >= size_t(maxRunning)) return false;
    return r.running.insert(key).second;
}

void release(const std::string& key) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    r.running.erase(key);
}

} // namespace hv::TimedCallRegistry
