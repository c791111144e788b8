#pragma once

#include <QByteArray>
#include <string_view>
#include <sys/stat.h>

namespace hv {

/// Takes what stands where one of the app's own files goes, but is not that file (a link, a pipe, a socket,
/// a device, a file with another name or one the app cannot open), out of the way, so that nothing there can
/// hold the app and its next write makes a file of its own: the name is removed (what a link leads to, and a
/// file's other names, stay); a folder, whose contents may be someone's, is renamed to
/// "<name>.set-aside-<n>" beside it instead. Only while the name still stands for the object `seen` (lstat)
/// describes. Logs one line under `area` naming `what` ("the settings lock file") and the kind of object, or
/// `kind` when given ("a file of 9 bytes, more than ..."). False when nothing could be moved. Any thread.
bool setAside(const QByteArray& path, const struct stat& seen, std::string_view area, std::string_view what,
              std::string_view kind = {});

} // namespace hv
