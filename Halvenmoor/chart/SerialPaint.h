#pragma once

#include <functional>

// Runs `paint` on one of the threads of Qt's global thread pool and waits for it to finish.
//
// Qt's raster engine splits every large fill into pieces for that pool and waits for them, which costs a
// thread wake-up per fill: with a few hundred chart segments a frame, the hand-offs cost more than the
// pixels, and far more on a busy machine. Painting that already runs on one of the pool's threads is not
// split, so a whole layer of segments painted through here costs one hand-off. `paint` must only touch a
// QImage and values the caller keeps alive; it runs on the calling thread when no pool thread can take it.
void paintSerially(const std::function<void()>& paint);
