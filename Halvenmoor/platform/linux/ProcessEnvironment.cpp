#include "platform/linux/ProcessEnvironment.h"

#include <QtGlobal>

namespace hv {

std::optional<QByteArray> ProcessEnvironment::value(const char* name) const {
    // qgetenv/qEnvironmentVariableIsSet take Qt's environment lock, so this is safe beside qputenv.
    if (!qEnvironmentVariableIsSet(name)) return std::nullopt;
    return qgetenv(name);
}

} // namespace hv
