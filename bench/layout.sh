#!/usr/bin/env bash
# Sunburst layout of a generated 1,000,000-file tree, at the root and at a deep folder (median of 101 runs),
# and of a 100,000-file tree for comparison: the time should follow the segments shown, not the tree's size.
set -euo pipefail
cd "$(dirname "$0")/.."
echo "-- 100,000 files"
./build/bin/layout-bench --files 100000
echo "-- 1,000,000 files"
./build/bin/layout-bench --files 1000000
