#pragma once

#include "NodeRef.h"

#include <string>

namespace hv {

/// One folder still to be read by a scan (engine-internal): its record and its path as bytes. The root of a
/// scan of "/" carries the empty path, so that children's paths ("" + "/" + name) come out right; it is
/// opened as "/".
struct DirTask {
    NodeRef ref;
    std::string path;
};

} // namespace hv
