#pragma once

#include "tree/NodeRef.h"
#include "base/UniqueFd.h"

#include <cstdint>
#include <string>

namespace hv {

/// One folder still to be read by a scan (engine-internal): its record and its path as bytes. The root of a
/// scan of "/" carries the empty path, so that children's paths ("" + "/" + name) come out right.
/// `folder` is the folder already opened by the worker that listed it (relative to its parent, which saves a
/// walk of the whole path), or none: then its path below the scan's root is opened relative to the root's
/// descriptor (in pieces when it passes PATH_MAX). `device` is the folder's device from its entry's statx,
/// which spares a status call on `folder`.
struct DirTask {
    NodeRef ref;
    std::string path;
    UniqueFd folder;
    uint64_t device = 0;
};

} // namespace hv
