#!/usr/bin/env bash
# Sunburst layout on scanned make-tree trees (median of 101 layouts each), at the root and at a deep folder.
# A 100,000-file tree beside the 1,000,000-file one shows what the time follows: the segments shown and the
# child lists of the folders expanded, not the number of files.
#
# The trees are made once under build/bench-trees/, with the names and settings bench/scan.sh uses, so the
# two benchmarks share them (HV_BENCH_BIG_MB as there, default 1).
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
build=$repo/build
big_mb=${HV_BENCH_BIG_MB:-1}
cmake --build "$build" --target layout-bench >/dev/null

for files in 100000 1000000; do
  tree=$build/bench-trees/files-$files-big$big_mb
  mkdir -p "$build/bench-trees"
  if [ ! -d "$tree" ] || [ ! -s "$tree.summary" ]; then
    rm -rf "$tree.partial" "$tree"
    echo "making the $files-file tree in $tree (once; takes a few minutes)"
    python3 "$repo/../shared/bench/make-tree" "$tree.partial" --files "$files" --big-mb "$big_mb" >"$tree.summary.partial"
    mv "$tree.partial" "$tree"
    mv "$tree.summary.partial" "$tree.summary"
  fi
  echo "-- $files files"
  "$build/bin/layout-bench" "$tree"
done
