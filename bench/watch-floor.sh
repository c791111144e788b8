#!/usr/bin/env bash
# The floor under the live watcher's first walk after a scan (bench/watch-floor.c): on the 1,000,000-file
# tree, the kernel's work alone to list every folder, look at every file's ctime and watch the folders within
# the budget, with as many threads as that walk uses (its own and two readers). Reports seconds for list,
# check and watch, idle and pinned to CPUs 0 and 1 beside a busy loop on each. The app's own first walk is
# LiveBench's first_walk_s (bench/live.sh).
# Settings: HV_BENCH_TREE (another tree), HV_WALK_THREADS (default 3), HV_WATCH_BUDGET (default half of
# fs.inotify.max_user_watches, as the app takes half of what is free).
set -euo pipefail
cd "$(dirname "$0")/.."
tree=${HV_BENCH_TREE:-$(scripts/bench-tree 1000000)}
mkdir -p build
cc -O2 -pthread -o build/watch-floor bench/watch-floor.c
threads=${HV_WALK_THREADS:-3}
budget=${HV_WATCH_BUDGET:-$(($(cat /proc/sys/fs/inotify/max_user_watches) / 2))}
busy=()
trap 'for b in ${busy[@]+"${busy[@]}"}; do kill "$b" 2>/dev/null || true; done' EXIT
find "$tree" -printf '' 2>/dev/null || true # warm
for mode in list check watch; do
  echo "idle   $mode $(build/watch-floor "$tree" "$threads" "$budget" "$mode")"
done
for cpu in 0 1; do
  taskset -c "$cpu" sh -c 'while :; do :; done' &
  busy+=($!)
done
for mode in list check watch; do
  echo "pinned $mode $(taskset -c 0,1 build/watch-floor "$tree" "$threads" "$budget" "$mode")"
done
