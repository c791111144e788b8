/*
 * Holds at most one pending program in a function-local static. startIfRequested takes it out
 * before starting it, so a request never starts twice.
 */
#include "services/PendingRelaunch.h"

#include <QProcess>
#include <optional>
#include <utility>

namespace hv::PendingRelaunch {

namespace {

std::optional<std::pair<QString, QStringList>>& pending() {
    static std::optional<std::pair<QString, QStringList>> program;
    return program;
}

} // namespace

void request(const QString& program, const QStringList& arguments) {
    pending() = std::pair(program, arguments);
}

bool startIfRequested() {
    const std::optional<std::pair<QString, QStringList>> program = std::exchange(pending(), std::nullopt);
    // Having no request counts as success.
    return !program || QProcess::startDetached(program->first, program->second);
}

} // namespace hv::PendingRelaunch
