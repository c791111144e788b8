#pragma once

#include "platform/ItemDeleter.h"

#include <map>
#include <mutex>

namespace hvtest {

/// A deleter that touches nothing: every path succeeds unless `failures` names it (with that error text) or
/// `failEverything` is set.
/// `extraOutcomes` (positive: more outcomes than paths; negative: fewer) makes it misbehave. Called on a
/// background thread; the recorded calls are read after the model got the result.
class FakeItemDeleter final : public hv::ItemDeleter {
public:
    [[nodiscard]] std::vector<hv::DeletionOutcome> deleteItems(const std::vector<std::string>& paths,
                                                               hv::DeletionMode mode,
                                                               const ItemFinished& onItemFinished) override {
        std::lock_guard lock(m_mutex);
        calls.push_back({paths, mode});
        std::vector<hv::DeletionOutcome> outcomes;
        for (size_t i = 0; i < paths.size(); ++i) {
            const auto failure = failures.find(paths[i]);
            std::optional<std::string> error = failEverything;
            if (failure != failures.end()) error = failure->second;
            outcomes.push_back({paths[i], error});
            onItemFinished(i + 1);
        }
        for (int i = 0; i < extraOutcomes; ++i)
            outcomes.push_back({"/elsewhere", std::nullopt});
        for (int i = 0; i > extraOutcomes && !outcomes.empty(); --i)
            outcomes.pop_back();
        return outcomes;
    }

    struct Call {
        std::vector<std::string> paths;
        hv::DeletionMode mode;
    };
    std::map<std::string, std::string> failures;
    /// When set, every path fails with this text.
    std::optional<std::string> failEverything;
    int extraOutcomes = 0;
    std::vector<Call> calls;

private:
    std::mutex m_mutex;
};

} // namespace hvtest
