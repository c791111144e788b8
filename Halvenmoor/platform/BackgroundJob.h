#pragma once

#include "platform/BackgroundPool.h"
#include "platform/MainThread.h"

#include <memory>
#include <utility>

namespace hv {

/// The one way app code runs work in the background and gives the result to a model:
/// `work()` runs on `pool`; then, on the main thread, `deliver(target, result)` runs only while `target`
/// still exists and `stillCurrent(target)` returns true (typically a JobGenerations check, or a
/// cancellation token). A result that is dropped is destroyed on the main thread.
/// `Target` is a QObject held by QPointer, or any object held by std::weak_ptr.
template <class Target, class Work, class StillCurrent, class Deliver>
void runInBackground(BackgroundPool& pool, Target target, Work work, StillCurrent stillCurrent,
                     Deliver deliver) {
    pool.run([target = std::move(target), work = std::move(work), stillCurrent = std::move(stillCurrent),
              deliver = std::move(deliver)]() mutable {
        // Only the main thread holds the result from here on, so it is also destroyed there.
        auto result = std::make_shared<decltype(work())>(work());
        postToMain(std::move(target), [result = std::move(result), stillCurrent = std::move(stillCurrent),
                                       deliver = std::move(deliver)](auto& t) mutable {
            if (stillCurrent(t)) deliver(t, std::move(*result));
        });
    });
}

} // namespace hv
