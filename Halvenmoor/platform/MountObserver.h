#pragma once

#include <QObject>

namespace hv {

/// Tells when volumes were mounted, unmounted or changed. Lives on the main thread.
class MountObserver : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

signals:
    /// The mount table changed; bursts of changes arrive as one signal.
    void mountsChanged();
};

} // namespace hv
