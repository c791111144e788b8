/*
 * Sizes the inotify watch budget and records which limit ended the watching. settle() takes the
 * requested size or, without one, half of what fs.inotify.max_user_watches leaves after the
 * watches this user's processes hold. reach() records a limit and writes one line to standard
 * error. allowAgain() lifts the budget limit alone.
 */
#include "watch/WatchBudget.h"
#include "base/SmallFile.h"
#include "base/Utf8.h"

#include <dirent.h>
#include <fstream>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace hv {

void WatchBudget::settle(const std::atomic<bool>* stop) {
    // Without a request and without a readable maximum, the budget is 0.
    size_t budget = m_requested.value_or(0);
    if (!m_requested)
        if (const std::optional<uint64_t> max = readMaxUserWatches())
            budget = defaultBudget(*max, watchesInUse("/proc", stop));
    m_size.store(budget, std::memory_order_release);
}

void WatchBudget::reach(Limit reason, size_t held, const std::string& root, bool say) {
    const Limit before = limit();
    // The system and instances limits are final: no later reason replaces them, and a repeated
    // reason changes nothing.
    if (before == Limit::system || before == Limit::instances || before == reason) return;
    m_limit.store(reason, std::memory_order_release);
    if (!say) return;
    // The budget line is written once per object, even when allowAgain() lifted the limit and it
    // is reached again.
    if (reason == Limit::budget && std::exchange(m_budgetSaid, true)) return;
    std::string line =
        "HV live: watching " + std::to_string(held) + " folders of " + Utf8::decodeLossy(root) + "; ";
    line += reason == Limit::budget      ? "the watch budget of " + std::to_string(size()) + " is used up"
            : reason == Limit::instances ? std::string("no inotify instance (fs.inotify.max_user_instances)")
                                         : std::string("the system has no inotify watches left "
                                                       "(fs.inotify.max_user_watches)");
    line += "; changes in other folders are not followed\n";
    // One write, so the line never interleaves with other output.
    const ssize_t ignored = ::write(STDERR_FILENO, line.data(), line.size());
    (void)ignored;
}

void WatchBudget::allowAgain() {
    if (limit() == Limit::budget) m_limit.store(Limit::none, std::memory_order_release);
}

size_t WatchBudget::defaultBudget(uint64_t maxUserWatches, uint64_t inUse) {
    // With a maximum of 8192 and 2000 in use, the budget is (8192 - 2000) / 2 = 3096; more in use
    // than the maximum gives 0.
    return size_t((maxUserWatches > inUse ? maxUserWatches - inUse : 0) / 2);
}

std::optional<uint64_t> WatchBudget::readMaxUserWatches(const std::string& path) {
    return SmallFile::readNumber(path);
}

uint64_t WatchBudget::watchesInUse(const std::string& procRoot, const std::atomic<bool>* stop) {
    uint64_t total = 0;
    const uid_t me = geteuid();
    const auto stopped = [&] { return stop && stop->load(std::memory_order_acquire); };
    DIR* processes = opendir(procRoot.c_str());
    if (!processes) return 0;
    while (const dirent* p = readdir(processes)) {
        if (p->d_name[0] < '0' || p->d_name[0] > '9') continue;
        const std::string base = procRoot + "/" + p->d_name;
        struct stat owner {};
        // Only processes of this effective user are counted, as their watches share the same
        // per-user maximum.
        if (stat(base.c_str(), &owner) != 0 || owner.st_uid != me) continue;
        DIR* fds = opendir((base + "/fd").c_str());
        if (!fds) continue;
        while (const dirent* f = readdir(fds)) {
            // A set stop flag cuts the count short, and the total so far is returned.
            if (stopped()) break;
            if (f->d_name[0] == '.') continue;
            char target[64];
            const ssize_t n = readlink((base + "/fd/" + f->d_name).c_str(), target, sizeof target - 1);
            // The target is compared by the length readlink returned, as it writes no terminating
            // NUL.
            if (n <= 0 || std::string_view(target, size_t(n)) != "anon_inode:inotify") continue;
            std::ifstream info(base + "/fdinfo/" + f->d_name);
            for (std::string line; std::getline(info, line);)
                if (line.rfind("inotify wd:", 0) == 0) ++total;
        }
        closedir(fds);
        if (stopped()) break;
    }
    closedir(processes);
    return total;
}

} // namespace hv
