#!/usr/bin/env bash
# The administrator helper against an in-process scan (bench/scan-bench.cpp, the same worker count and buffer
# as the helper) of the same 1M-file tree: the helper scans, then streams the archive through a named pipe into
# `cat >/dev/null`. Writing the archive should be cheap: the helper may take at most 1.2 times the in-process
# scan. Best of HV_BENCH_RUNS (3) alternating runs each, after one warm-up scan.
# HV_BENCH_TREE names an existing tree to use; otherwise scripts/bench-tree's tree is made once and reused.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
build=$repo/build
runs=${HV_BENCH_RUNS:-3}
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" --target HalvenmoorHelper scan-bench >/dev/null

tree=${HV_BENCH_TREE:-}
if [ -z "$tree" ]; then
  tree=$("$repo/scripts/bench-tree" 1000000)
fi
tree=$(realpath "$tree")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf '%s' "$tree" >"$work/paths.txt"
mkfifo -m 0600 "$work/result.pipe"

now() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.6f", b - a }'; }

run_helper() {
  # cat waits in its open of the pipe long before the helper has scanned and opens it for writing.
  cat "$work/result.pipe" >/dev/null &
  local reader=$! start end
  start=$(now)
  "$build/bin/HalvenmoorHelper" scan "$work/result.pipe" "$(id -u)" "$work/paths.txt" >"$work/helper.out"
  end=$(now)
  wait "$reader"
  grep -qx "scanned 1 of 1 paths" "$work/helper.out" || { echo "helper.sh: the helper did not scan the tree" >&2; exit 1; }
  elapsed "$start" "$end"
}

run_inprocess() {
  local start end
  start=$(now)
  "$build/bin/scan-bench" "$tree" >/dev/null
  end=$(now)
  elapsed "$start" "$end"
}

min() { awk -v a="$1" -v b="$2" 'BEGIN { print (a < b ? a : b) }'; }

run_inprocess >/dev/null # warm the caches
best_helper=999999
best_inprocess=999999
for _ in $(seq "$runs"); do
  t=$(run_inprocess) || exit 1
  best_inprocess=$(min "$t" "$best_inprocess")
  t=$(run_helper) || exit 1
  best_helper=$(min "$t" "$best_helper")
done
ratio=$(awk -v h="$best_helper" -v i="$best_inprocess" 'BEGIN { printf "%.3f", h / i }')
printf 'helper: %.3f s through the pipe, in-process scan %.3f s, ratio %s (target <= 1.2): ' \
  "$best_helper" "$best_inprocess" "$ratio"
if awk -v r="$ratio" 'BEGIN { exit !(r > 1.2) }'; then
  echo "MISSED"
  exit 1
fi
echo "met"
