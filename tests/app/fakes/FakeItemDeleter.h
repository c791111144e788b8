#pragma once

#include "platform/ItemDeleter.h"

#include <filesystem>
#include <map>
#include <mutex>
#include <sys/stat.h>

namespace hvtest {

/// A deleter that touches nothing: every path succeeds unless `failures` names it (with that error text, and
/// the number `errorNumbers` gives it) or `failEverything` is set; `results` gives a path another result (not
/// there, changed).
/// `extraOutcomes` (positive: more outcomes than paths; negative: fewer) makes it misbehave. Called on a
/// background thread; the recorded calls are read after the model got the result.
class FakeItemDeleter final : public hv::ItemDeleter {
public:
    [[nodiscard]] std::vector<hv::DeletionOutcome> deleteItems(const std::vector<hv::DeletionItem>& items,
                                                               hv::DeletionMode mode,
                                                               const ItemFinished& onItemFinished) override {
        std::lock_guard lock(m_mutex);
        std::vector<std::string> paths;
        for (const hv::DeletionItem& item : items)
            paths.push_back(item.path);
        calls.push_back({paths, mode, items});
        std::vector<hv::DeletionOutcome> outcomes;
        for (size_t i = 0; i < paths.size(); ++i) {
            const auto failure = failures.find(paths[i]);
            std::optional<std::string> error = failEverything;
            if (failure != failures.end()) error = failure->second;
            hv::DeletionResult result = error ? hv::DeletionResult::failed
                                        : mode == hv::DeletionMode::moveToTrash
                                            ? hv::DeletionResult::movedToTrash
                                            : hv::DeletionResult::removed;
            if (const auto other = results.find(paths[i]); other != results.end()) {
                result = other->second;
                if (result == hv::DeletionResult::changed) error = "changed";
            }
            outcomes.push_back({paths[i], error, result});
            if (const auto number = errorNumbers.find(paths[i]); error && number != errorNumbers.end())
                outcomes.back().errorNumber = number->second;
            if (const auto left = leftInPlace.find(paths[i]); !error && left != leftInPlace.end())
                outcomes.back().leftInPlace = left->second;
            if (!error &&
                (result == hv::DeletionResult::removed || result == hv::DeletionResult::movedToTrash)) {
                const auto size = sizes.find(paths[i]);
                outcomes.back().freedBytes = size != sizes.end() ? size->second : allocatedOnDisk(paths[i]);
            }
            onItemFinished(i + 1, outcomes.back());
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
        std::vector<hv::DeletionItem> items;
    };
    std::map<std::string, std::string> failures;
    /// The error number a failure's text is the system's text of (DeletionOutcome::errorNumber).
    std::map<std::string, int> errorNumbers;
    /// Entries a path that succeeds left in place (DeletionOutcome::leftInPlace).
    std::map<std::string, uint64_t> leftInPlace;
    std::map<std::string, hv::DeletionResult> results;
    /// The bytes a path frees when it goes; one not named frees what is allocated on disk below it.
    std::map<std::string, uint64_t> sizes;
    /// When set, every path fails with this text.
    std::optional<std::string> failEverything;
    int extraOutcomes = 0;
    std::vector<Call> calls;

private:
    static uint64_t allocatedOnDisk(const std::string& path) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) return 0;
        uint64_t bytes = S_ISDIR(st.st_mode) ? 0 : uint64_t(st.st_blocks) * 512;
        if (S_ISDIR(st.st_mode)) {
            std::error_code error;
            for (const auto& entry : std::filesystem::directory_iterator(path, error))
                bytes += allocatedOnDisk(entry.path().string());
        }
        return bytes;
    }

    std::mutex m_mutex;
};

} // namespace hvtest
