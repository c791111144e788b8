#!/usr/bin/env bash
# Scanner benchmark: DiskScanner (bench/scan-bench.cpp) beside du, gdu, ncdu and, where it is built, the bare
# getdents64+statx walk (limit-probe, from ../shared/bench/limit-probe.c beside the repository) on a generated
# tree, warm cache, same worker count; the scanner also with live updates on (scanner-live: its watcher
# started from the scan's start once the tree is there, as the app does). Prints medians, ratios to the walk
# (to du without it) and peak memory, and checks that the scanned total equals the tree's
# file_allocated_bytes. Target: both scanner lines at most 1.15 times the walk.
#
# Settings (environment): HV_BENCH_FILES (1000000), HV_BENCH_RUNS (5), HV_BENCH_WORKERS (the scanner's
# default for this machine), HV_BENCH_BIG_MB (1: size of the tree's few preallocated large files; they
# change only the bytes, not the scanning work).
# The tree (bench/make-bench-tree, through scripts/bench-tree) is made once under build/bench-trees/ and reused.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
build=$repo/build
files=${HV_BENCH_FILES:-1000000}
runs=${HV_BENCH_RUNS:-5}
cpus=$(nproc)
if [ -z "${HV_BENCH_WORKERS:-}" ]; then
  if [ "$cpus" -lt 6 ]; then workers=4; else workers=$((cpus * 2 / 3)); [ "$workers" -gt 12 ] && workers=12; fi
else
  workers=$HV_BENCH_WORKERS
fi

# Build the scanner's benchmark, and the probe when its source is there (it lives outside the repository).
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" --target scan-bench >/dev/null
probe_tool=limit-probe
if [ -f "$repo/../shared/bench/limit-probe.c" ]; then
  cmake --build "$build" --target limit-probe >/dev/null
else
  probe_tool=du
  echo "limit-probe: ../shared/bench/limit-probe.c is not here; times are compared with du instead"
fi

tree=$("$repo/scripts/bench-tree" "$files")
trees=$build/bench-trees
summary=$(cat "$tree.summary")
expected=$(sed -n 's/.*file_allocated_bytes=\([0-9]*\).*/\1/p' <<<"$summary")
entries=$(sed -n 's/.*entries=\([0-9]*\).*/\1/p' <<<"$summary")

# Tools present on this machine, each as "name|command".
tools=("scanner|$build/bin/scan-bench $tree $workers" "scanner-live|env HV_BENCH_WATCH=1 $build/bin/scan-bench $tree $workers"
       "du|du -s -B1 $tree")
[ "$probe_tool" = limit-probe ] && tools+=("limit-probe|$build/bin/limit-probe $tree $workers")
command -v gdu >/dev/null && tools+=("gdu|gdu -n -p -s $tree")
command -v ncdu >/dev/null && tools+=("ncdu|ncdu -0 -x -o /dev/null $tree")

[ -x /usr/bin/time ] || { echo "scan.sh: /usr/bin/time is missing (package time)"; exit 1; }

declare -A walls rss
scanned=""
echo "machine: $(uname -srm), $cpus cores, $(awk '/MemTotal/ {printf "%.0f GiB", $2 / 1048576}' /proc/meminfo);" \
  "tree: $summary"
echo "workers: $workers, runs: $runs (after one warm-up run of each), warm cache"
for round in $(seq 0 "$runs"); do
  for t in "${tools[@]}"; do
    name=${t%%|*}
    # Wall time of the whole process in nanoseconds; peak resident KiB (ru_maxrss) from time(1).
    start=$(date +%s%N)
    /usr/bin/time -o "$trees/last-time" -f "%M" ${t#*|} >"$trees/last-$name.out" 2>/dev/null || true
    end=$(date +%s%N)
    if [ "$round" -eq 0 ]; then continue; fi # warm-up
    read -r peak <"$trees/last-time"
    walls[$name]+="$(awk -v a="$start" -v b="$end" 'BEGIN {printf "%.4f", (b - a) / 1e9}') "
    rss[$name]+="$peak "
    if [ "$name" = scanner ]; then scanned=$(sed -n 's/.*bytes=\([0-9]*\).*/\1/p' "$trees/last-scanner.out"); fi
  done
done

median() { tr ' ' '\n' | grep -v '^$' | sort -g | awk '{v[NR]=$1} END {print (NR % 2) ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2}'; }
probe=$(median <<<"${walls[$probe_tool]}")
printf "%-12s %10s %10s %12s %14s\n" tool "median s" "x $probe_tool" "peak MiB" "bytes/entry"
for t in "${tools[@]}"; do
  name=${t%%|*}
  m=$(median <<<"${walls[$name]}")
  r=$(median <<<"${rss[$name]}")
  awk -v n="$name" -v m="$m" -v p="$probe" -v r="$r" -v e="$entries" \
    'BEGIN {printf "%-12s %10.3f %10.2f %12.1f %14.1f\n", n, m, m / p, r / 1024, r * 1024 / e}'
done

status=0
scan_wall=$(median <<<"${walls[scanner]}")
scan_rss=$(median <<<"${rss[scanner]}")
live_wall=$(median <<<"${walls[scanner-live]}")
if [ "$probe_tool" = limit-probe ]; then
  awk -v m="$scan_wall" -v p="$probe" 'BEGIN {
    printf "time:   scanner / limit-probe = %.3f (target <= 1.15): %s\n", m / p, (m / p <= 1.15) ? "met" : "MISSED" }'
  awk -v m="$live_wall" -v p="$probe" 'BEGIN {
    printf "time:   scanner with live updates on / limit-probe = %.3f (target <= 1.15): %s\n", m / p,
           (m / p <= 1.15) ? "met" : "MISSED" }'
else
  awk -v m="$scan_wall" -v p="$probe" 'BEGIN {
    printf "time:   scanner / du = %.3f (the 1.15 target is against limit-probe, not built here)\n", m / p }'
fi
awk -v r="$scan_rss" -v e="$entries" 'BEGIN { limit = 64 * e + 16 * 1048576;
  printf "memory: peak %.1f MiB, limit 64 B/entry + 16 MiB = %.1f MiB: %s\n", r / 1024, limit / 1048576,
         (r * 1024 <= limit) ? "met" : "MISSED" }'
if [ "$scanned" = "$expected" ]; then
  echo "total:  scanned $scanned bytes = file_allocated_bytes: exact"
else
  echo "total:  scanned $scanned bytes, expected file_allocated_bytes $expected: MISMATCH"
  status=1
fi
exit $status
