#!/usr/bin/env bash
# The report model's main-thread operations on the scanned 1,000,000-file tree (budget 8 ms each): relayout at
# the root and 8 levels down, collect and uncollect of a folder with about 100,000 items below it, and
# following the live refresh of 300 folders.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
build=$repo/build
cmake --build "$build" --target report-bench >/dev/null
tree=$("$repo/scripts/bench-tree" 1000000)
"$build/bin/report-bench" "$tree"
