#pragma once

#include <functional>
#include <string>

namespace hv {

/// The instant between a deletion's last check of an entry and its act on it (a removal, or a move to the
/// Trash), opened to tests so that they can change the disk exactly there. Does nothing unless a test
/// installed a hook.
class DeletionSeam {
public:
    /// Called with the folder's descriptor and the entry's name, just before the act.
    using Hook = std::function<void(int dirFd, const std::string& name)>;

    DeletionSeam() = delete;

    /// Installs `hook` for deletions on any thread (an empty one removes it); only while none runs.
    static void install(Hook hook);
    /// Runs the hook, if any, on the calling thread; calls from several threads run it one at a time.
    static void reach(int dirFd, const std::string& name);
};

} // namespace hv
