#pragma once

#include "platform/AdminLauncher.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace hv {
class FileTree;
}

namespace hvtest {

/// An administrator launcher that runs nothing: it plays the helper's part in the hand-off (reads the
/// paths file, writes an archive of set trees into the pipe) and ends as told. Runs on the model's pool;
/// configure it before the run starts.
class FakeAdminLauncher final : public hv::AdminLauncher {
public:
    struct Call {
        std::string helper;
        std::vector<std::string> arguments;
        bool elevated = false;
        /// The paths file's lines as the helper would read them.
        std::vector<std::string> paths;
    };

    /// The next runs write an archive of these (path, tree) entries into the pipe, then end with `outcome`.
    /// `outcome` without an archive: nothing is written.
    void answer(std::vector<std::pair<std::string, std::shared_ptr<const hv::FileTree>>> entries,
                Outcome outcome = {});
    void fail(Outcome outcome);
    /// The next runs wait, as a helper stuck behind a password prompt would, until stopped.
    void hang();

    Outcome run(const std::string& helper, const std::vector<std::string>& arguments, bool elevated,
                const hv::StopSignal& stop) override;

    [[nodiscard]] std::vector<Call> calls() const;

private:
    mutable std::mutex m_mutex;
    std::vector<Call> m_calls;
    std::vector<std::pair<std::string, std::shared_ptr<const hv::FileTree>>> m_entries;
    bool m_writes = false;
    bool m_hangs = false;
    Outcome m_outcome;
};

} // namespace hvtest
