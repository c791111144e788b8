#!/usr/bin/env bash
# Sunburst layout on scanned benchmark trees (median of 101 layouts each), at the root and at a deep folder.
# A 100,000-file tree beside the 1,000,000-file one shows what the time follows: the segments shown and the
# child lists of the folders expanded, not the number of files.
#
# The trees are made once by scripts/bench-tree and shared with the other benchmarks.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
build=$repo/build
cmake --build "$build" --target layout-bench >/dev/null

for files in 100000 1000000; do
  tree=$("$repo/scripts/bench-tree" "$files")
  echo "-- $files files"
  "$build/bin/layout-bench" "$tree"
done
