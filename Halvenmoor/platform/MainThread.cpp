#include "platform/MainThread.h"

#include <QEvent>
#include <deque>
#include <mutex>

namespace hv::detail {

namespace {

std::mutex& queueMutex() {
    static std::mutex mutex;
    return mutex;
}

std::deque<std::function<void()>>& queue() {
    static std::deque<std::function<void()>> functions;
    return functions;
}

const QEvent::Type wakeUp = QEvent::Type(QEvent::registerEventType());

// Receives one wake-up event per posted function, on the main thread.
class PostedRunner final : public QObject {
public:
    bool event(QEvent* event) override {
        // The event was made under the queue's lock on its thread: take the lock before reading it.
        { std::lock_guard lock(queueMutex()); }
        if (event->type() != wakeUp) return QObject::event(event);
        std::function<void()> next;
        {
            std::lock_guard lock(queueMutex());
            if (queue().empty()) return true;
            next = std::move(queue().front());
            queue().pop_front();
        }
        next();
        return true;
    }
};

// The receiver of wake-ups, made on first use and moved to the main thread. Not under the queue's lock:
// moving it sends it an event at once, which takes that lock.
PostedRunner* runner(QCoreApplication* app) {
    static std::mutex mutex;
    static QPointer<PostedRunner> made;
    std::lock_guard lock(mutex);
    if (!made || made->thread() != app->thread()) {
        made = new PostedRunner; // lives for the process
        made->moveToThread(app->thread());
    }
    return made.data();
}

} // namespace

void postToMainQueued(std::function<void()> fn) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return;
    // Functions and wake-ups are made under the lock, and the main thread takes it before touching either;
    // each wake-up runs the oldest function, so the order of posting is kept.
    PostedRunner* receiver = runner(app);
    std::lock_guard lock(queueMutex());
    queue().push_back(std::move(fn));
    QCoreApplication::postEvent(receiver, new QEvent(wakeUp));
}

} // namespace hv::detail
