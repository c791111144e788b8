#pragma once

#include "volumes/VolumeInfo.h"

#include <QObject>
#include <vector>

namespace hv {

/// The mounted volumes as the sources list needs them. Lives on the main thread.
class VolumeList : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    /// Every mounted volume, the root volume first, then by name. Returns at once: it never waits on a
    /// mounted file system, so a dead network share cannot freeze the window. Figures that are still
    /// being asked come from the last answer, or are 0 the first time.
    [[nodiscard]] virtual std::vector<VolumeInfo> mountedVolumes() = 0;

signals:
    /// Answers arrived that change what mountedVolumes() returns (figures or facts that were pending).
    void volumesChanged();
};

} // namespace hv
