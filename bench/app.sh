#!/usr/bin/env bash
# App-level benchmark: AppModel::scan of the 1,000,000-file tree as a folder source, through the real model
# (no window), beside DiskScanner alone with the same options, alternating, warm cache; then reopening the
# saved scan that the app scan wrote. Prints medians and checks the targets:
#   app scan <= 1.1 x engine scan; app-scan process peak <= 64 bytes per entry + 40 MiB;
#   reopen <= 0.15 s, its main-thread part <= 20 ms; the main thread's share after a scan <= 20 ms + what
#   the scan's own finish costs (reported, not checked).
# Settings: HV_BENCH_RUNS (3), HV_BENCH_TREE (another tree). The tree is scripts/bench-tree's cached one.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${HV_BENCH_RUNS:-3}
tree=${HV_BENCH_TREE:-$(scripts/bench-tree 1000000)}
bin=build/bin/AppBench
work=build/bench-app
cmake --build build --target AppBench >/dev/null
rm -rf "$work"
mkdir -p "$work"
chmod 700 "$work" # it is also the runtime folder Qt wants private
export QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=$work

get() { sed -n "s/.*\b$1=\([0-9.]*\).*/\1/p" <<<"$2" | head -n1; }
median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

find "$tree" -printf '' 2>/dev/null || true # warm the page cache
"$bin" engine "$tree" >/dev/null            # and once more through the scanner
engine=() app=() settled=() main_after=() peak=() reopen=() reopen_main=()
for i in $(seq 1 "$runs"); do
  e=$("$bin" engine "$tree")
  rm -rf "$work/store"
  a=$("$bin" scan "$tree" "$work/store")
  r=$("$bin" reopen "$tree" "$work/store")
  echo "run $i: engine $e"
  echo "run $i: app    $a"
  echo "run $i: reopen $r"
  engine+=("$(get scan_s "$e")")
  app+=("$(get scan_s "$a")")
  main_after+=("$(get main_after_scan_ms "$a")")
  peak+=("$(get peak_rss_kib "$a")")
  reopen+=("$(get reopen_s "$r")")
  reopen_main+=("$(get main_ms "$r")")
  nodes=$(get nodes "$a")
done
m() { printf '%s\n' "$@" | median; }
engine_s=$(m "${engine[@]}"); app_s=$(m "${app[@]}"); peak_kib=$(m "${peak[@]}")
reopen_s=$(m "${reopen[@]}"); reopen_main_ms=$(m "${reopen_main[@]}"); main_after_ms=$(m "${main_after[@]}")
budget_kib=$(( nodes * 64 / 1024 + 40 * 1024 ))
result=0
check() { # label value op limit
  if awk -v v="$2" -v l="$4" "BEGIN { exit !(v $3 l) }"; then ok=met; else ok=MISSED; result=1; fi
  printf '%-34s %10s  (target %s %s) %s\n' "$1" "$2" "$3" "$4" "$ok"
}
echo "medians of $runs runs, $nodes nodes:"
printf '%-34s %10s\n' "engine scan (s)" "$engine_s"
printf '%-34s %10s\n' "app scan to scanned (s)" "$app_s"
check "app scan / engine scan" "$(awk -v a="$app_s" -v e="$engine_s" 'BEGIN { printf "%.3f", a / e }')" "<=" 1.1
check "app scan peak (MiB)" "$((peak_kib / 1024))" "<=" "$((budget_kib / 1024))"
printf '%-34s %10s\n' "main thread after the scan (ms)" "$main_after_ms"
check "reopen (s)" "$reopen_s" "<=" 0.15
check "reopen, main-thread part (ms)" "$reopen_main_ms" "<=" 20
rm -rf "$work"
[ "$result" -eq 0 ] && echo "app benchmark: targets met" || echo "app benchmark: a target was missed"
