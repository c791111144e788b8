#pragma once

#include "base/UniqueFd.h"
#include "tree/NodeRef.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace hv {

/// One folder still to be read by a scan (engine-internal): its record and its path as bytes. The root of a
/// scan of "/" carries the empty path, so that children's paths ("" + "/" + name) come out right.
/// `folder` is the folder already opened by the worker that listed it (relative to its parent, which saves a
/// walk of the whole path); else `parent`, the parent folder kept open for its sub-folders, which the task
/// opens by its name; else neither: then its path below the scan's root is opened relative to the root's
/// descriptor (in pieces when it passes PATH_MAX). `device` is the folder's device from its entry's statx,
/// which spares a status call on the folder.
struct DirTask {
    /// A listed folder's descriptor shared by its sub-folders' tasks; closed with the last of them, when it
    /// also gives its place back to the count of descriptors the scan holds.
    struct SharedFolder {
        UniqueFd fd;
        std::atomic<int>* held = nullptr;
        SharedFolder(UniqueFd folder, std::atomic<int>* heldCount) : fd(std::move(folder)), held(heldCount) {}
        ~SharedFolder() {
            if (fd && held) held->fetch_sub(1, std::memory_order_relaxed);
        }
        SharedFolder(const SharedFolder&) = delete;
        SharedFolder& operator=(const SharedFolder&) = delete;
    };

    NodeRef ref;
    std::string path;
    UniqueFd folder;
    uint64_t device = 0;
    std::shared_ptr<const SharedFolder> parent;
};

} // namespace hv
