#!/usr/bin/env bash
# Widget benchmarks, offscreen: one frame of 20 scanning bars at ratio 2 (budget 2 ms of main-thread time);
# one frame of a scanning ring (main-thread time and wake-ups of Qt's shared painting threads, no budget);
# filling the Waste bin with 10,000 files one at a time, panel on screen (budget 1 ms of main-thread time per
# item over the last thousand).
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
build=$repo/build
cmake --build "$build" --target scanning-bars-bench >/dev/null
QT_QPA_PLATFORM=offscreen "$build/bin/scanning-bars-bench"
cmake --build "$build" --target scanning-ring-bench >/dev/null
QT_QPA_PLATFORM=offscreen "$build/bin/scanning-ring-bench"
cmake --build "$build" --target collect-bench >/dev/null
QT_QPA_PLATFORM=offscreen "$build/bin/collect-bench" "$("$repo/scripts/bench-tree" 20000)"
