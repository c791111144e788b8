#pragma once

#include <QString>
#include <QStringList>

/// The program to start once this process has let go of its single-instance claim: a new version started
/// earlier would find this one still running and leave at once. main() calls startIfRequested() after the
/// claim is released. Main thread only.
namespace hv::PendingRelaunch {

/// Remembers `program` with `arguments` (an argument list; no shell is involved). A later request replaces
/// it.
void request(const QString& program, const QStringList& arguments);
/// Starts the requested program detached, if any; false when one was requested and could not start.
bool startIfRequested();

} // namespace hv::PendingRelaunch
