#!/usr/bin/env bash
# Live-update benchmark on the 1,000,000-file tree (bench/app/LiveBench.cpp): the real AppModel with live
# updates on. Checks the targets:
#   files written into a first-level and a third-level folder once the scan has listed 95 % of the files: the
#   shown total exact within 3 s of
#   the tree shown (the first chart), warm cache;
#   main thread's apply of one batch of 300 changed folders (one file added to each) <= 20 ms, all its steps
#   together; the longest single step of the updater <= 16 ms (a frame);
#   write to visible in the report model's totals <= 2.5 s (watcher latency plus flush delay);
#   starting live updates on the main thread <= 20 ms: the watches of the whole tree are set up on the
#   watcher's own thread (its time is printed).
# Settings: HV_BENCH_TREE (another tree). The tree is scripts/bench-tree's cached one; every file written is
# removed again.
set -euo pipefail
cd "$(dirname "$0")/.."
tree=${HV_BENCH_TREE:-$(scripts/bench-tree 1000000)}
bin=build/bin/LiveBench
cmake --build build --target LiveBench >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=$work

get() { sed -n "s/.*\b$1=\([0-9.]*\).*/\1/p" <<<"$2" | head -n1; }
summary=$tree.summary
expected=$([ -f "$summary" ] && sed -n 's/.*file_allocated_bytes=\([0-9]*\).*/\1/p' "$summary" || true)
find "$tree" -printf '' 2>/dev/null || true # warm
files=$([ -f "$summary" ] && sed -n 's/^files=\([0-9]*\).*/\1/p' "$summary" || true)
out=$("$bin" "$tree" $expected $files)
echo "live: $out"
fail=0
check() { # name value limit
  if awk -v v="$2" -v l="$3" 'BEGIN { exit !(v <= l) }'; then echo "ok   $1 $2 <= $3"; else echo "FAIL $1 $2 > $3"; fail=1; fi
}
if [ -n "$expected" ]; then
  [ "$(get during_scan_exact "$out")" = 1 ] || { echo "FAIL the files written during the scan never counted exactly"; fail=1; }
  check during_scan_exact_s "$(get during_scan_exact_s "$out")" 3
  # What the walk finds goes out as it goes, and is refreshed at once, without the gathering.
  echo "note: the watcher's first walk ended $(get first_walk_s "$out") s after the tree showed"
fi
check apply_main_ms "$(get apply_main_ms "$out")" 20
check longest_step_ms "$(get longest_step_ms "$out")" 16
check write_to_visible_s "$(get write_to_visible_s "$out")" 2.5
check start_main_ms "$(get start_main_ms "$out")" 20
[ "$(get batch_folders "$out")" = 300 ] || echo "note: the 300 changes arrived in more than one batch"
exit $fail
