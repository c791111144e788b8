#!/usr/bin/env bash
# Sunburst chart frames (offscreen, 1400 x 900, ratio 1 and 2) on the 1,000,000-file benchmark tree: a cached
# still frame, a full frame, a blossom and a zoom frame, and one hover hit test, at the root and 8 levels down.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
build=$repo/build
cmake --build "$build" --target chart-bench >/dev/null
tree=$("$repo/scripts/bench-tree" 1000000)
# A missed budget is reported, and the other benchmarks still run.
QT_QPA_PLATFORM=offscreen "$build/bin/chart-bench" "$tree" || echo "chart-bench: a budget was missed (above)"
