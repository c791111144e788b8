/*
 * Stands in for the administrator helper. run records each call with the lines of its paths file.
 * Then, as configured, it blocks until stopped, or it writes a TreeArchive of the set trees into
 * the named pipe, and it returns the stored outcome. answer and fail both clear a pending hang;
 * hang leaves the entries and the outcome as they were. One mutex guards the configuration and the
 * call log.
 */
#include "FakeAdminLauncher.h"

#include "archive/TreeArchive.h"
#include "base/UniqueFd.h"
#include "platform/StopSignal.h"

#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <unistd.h>

namespace hvtest {

void FakeAdminLauncher::answer(
    std::vector<std::pair<std::string, std::shared_ptr<const hv::FileTree>>> entries, Outcome outcome) {
    const std::lock_guard lock(m_mutex);
    m_entries = std::move(entries);
    m_writes = true;
    m_hangs = false;
    m_outcome = std::move(outcome);
}

void FakeAdminLauncher::fail(Outcome outcome) {
    const std::lock_guard lock(m_mutex);
    m_entries.clear();
    m_writes = false;
    m_hangs = false;
    m_outcome = std::move(outcome);
}

void FakeAdminLauncher::hang() {
    const std::lock_guard lock(m_mutex);
    m_hangs = true;
}

hv::AdminLauncher::Outcome FakeAdminLauncher::run(const std::string& helper,
                                                  const std::vector<std::string>& arguments, bool elevated,
                                                  const hv::StopSignal& stop) {
    Call call{helper, arguments, elevated, {}};
    if (arguments.size() >= 4) {
        std::ifstream file(arguments[3]);
        for (std::string line; std::getline(file, line);)
            call.paths.push_back(line);
    }
    std::unique_lock lock(m_mutex);
    m_calls.push_back(call);
    if (m_hangs) {
        // Unlocked before blocking, so tests can read calls() or reconfigure while the run waits.
        // poll is retried after any error until the stop descriptor turns readable.
        lock.unlock();
        pollfd fd{stop.fd(), POLLIN, 0};
        while (::poll(&fd, 1, -1) < 0) {
        }
        Outcome stopped;
        stopped.ending = Outcome::Ending::stopped;
        return stopped;
    }
    if (m_writes && arguments.size() >= 2) {
        std::vector<hv::TreeArchive::Item> items;
        for (const auto& [path, tree] : m_entries)
            items.push_back({path, tree.get()});
        // Opening a FIFO for writing blocks until a reader opens it, and the mutex stays held
        // through the whole write.
        const hv::UniqueFd pipe(::open(arguments[1].c_str(), O_WRONLY | O_CLOEXEC));
        hv::TreeArchive::write(items, [&](std::span<const uint8_t> chunk) {
            size_t done = 0;
            while (done < chunk.size()) {
                const ssize_t wrote = ::write(pipe.get(), chunk.data() + done, chunk.size() - done);
                // A failed write drops the rest of this chunk without a report; later chunks are
                // still tried.
                if (wrote <= 0) return;
                done += size_t(wrote);
            }
        });
    }
    return m_outcome;
}

std::vector<FakeAdminLauncher::Call> FakeAdminLauncher::calls() const {
    const std::lock_guard lock(m_mutex);
    return m_calls;
}

} // namespace hvtest
