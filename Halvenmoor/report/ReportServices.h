#pragma once

#include "delete/ObjectStamp.h"
#include "delete/PendingSeal.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace hv {

class Clock;
class ItemDeleter;
class Scheduler;
class SnapshotLister;
class TerminalLauncher;

/// What a ReportModel needs from outside, handed in at construction. `scheduler` and `clock` are required;
/// an empty member otherwise gets the stand-in its comment names.
struct ReportServices {
    /// The countdown and the notice timer.
    std::shared_ptr<Scheduler> scheduler;
    /// The countdown's start time.
    std::shared_ptr<Clock> clock;
    /// Empties the bin; none: the engine's Deleter with the user's Trash.
    std::shared_ptr<ItemDeleter> deleter;
    /// "Open in Terminal"; none: does nothing.
    std::shared_ptr<TerminalLauncher> terminal;
    /// The hidden-space panel's snapshot list; none: no snapshots.
    std::shared_ptr<SnapshotLister> snapshots;
    /// Paths that may not go into the bin; none: DisplayText::isProtectedPath.
    std::function<bool(const std::string& path)> isProtectedPath;
    /// Whether a path still names something on disk (checked when a bin is restored); none: lstat, where
    /// only a missing entry or folder on the way counts as gone.
    std::function<bool(const std::string& path)> existsOnDisk;
    /// The object at a path now, its last component not followed (taken when an item is collected); nothing
    /// where it cannot be examined. None: ObjectStamp::take.
    std::function<std::optional<ObjectStamp>(const std::string& path)> stampOnDisk;
    /// Runs the computation of a collected folder's seal (PendingSeal::Runner). None: a detached thread of
    /// its own.
    PendingSeal::Runner runSeal;
};

} // namespace hv
