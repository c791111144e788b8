#!/usr/bin/env bash
# Saved scans: save and reopen a 1,000,000-file tree, beside gdu's and ncdu's own export and import.
# The tree is scripts/bench-tree's cached one (HV_BENCH_TREE names another one).
set -euo pipefail
cd "$(dirname "$0")/.."
tree=${HV_BENCH_TREE:-$(scripts/bench-tree 1000000)}
work=build/bench-archive
rm -rf "$work"
mkdir -p "$work"
bin=build/bin/ArchiveBench

# Warm the page cache so every tool starts from the same state.
find "$tree" -printf '' 2>/dev/null || true

# Timed runs are repeated (HV_BENCH_RUNS, default 3) and the fastest counts, for us and for ncdu alike: on a
# shared machine the slower runs measure the neighbours.
runs=${HV_BENCH_RUNS:-3}
save=$("$bin" save "$tree" "$work/store")
echo "halvenmoor $save"
get() { sed -n "s/.*\b$1=\([0-9.]*\).*/\1/p" <<<"$2" | head -n1; }
nodes=$(get nodes "$save")
ours_file=$(get file_bytes "$save")
ours_load=
for _ in $(seq "$runs"); do
  load=$("$bin" load "$tree" "$work/store")
  echo "halvenmoor $load"
  s=$(get load_s "$load")
  if [ -z "$ours_load" ] || awk -v a="$s" -v b="$ours_load" 'BEGIN { exit !(a < b) }'; then ours_load=$s; fi
  ours_rss=$(get peak_rss_kib "$load")
done

measure() { # command...: prints "seconds peak_rss_kib", the fastest of $runs runs
  local best=
  for _ in $(seq "$runs"); do
    /usr/bin/time -o "$work/time" -f '%e %M' "$@" >/dev/null 2>&1
    read -r s m <"$work/time"
    if [ -z "$best" ] || awk -v a="$s" -v b="${best% *}" 'BEGIN { exit !(a < b) }'; then best="$s $m"; fi
  done
  echo "$best"
}
row() { printf '%-28s %10s %12s %14s\n' "$@"; }
row "" "seconds" "peak MiB" "file bytes"
row "halvenmoor save" "$(get save_s "$save")" "" "$ours_file"
row "halvenmoor reopen" "$ours_load" "$((ours_rss / 1024))" ""
budget_kib=$(( (nodes * 64) / 1024 + 16 * 1024 ))
result=0
if command -v ncdu >/dev/null; then
  read -r s m < <(runs=1 measure ncdu -0 -o "$work/ncdu.json" "$tree")
  row "ncdu -0 -o (scan+export)" "$s" "$((m / 1024))" "$(stat -c %s "$work/ncdu.json")"
  read -r ncdu_s m < <(measure ncdu -0 -f "$work/ncdu.json" -o /dev/null)
  row "ncdu -0 -f (parse)" "$ncdu_s" "$((m / 1024))" ""
  ncdu_file=$(stat -c %s "$work/ncdu.json")
  awk -v o="$ours_load" -v n="$ncdu_s" 'BEGIN { printf "reopen / ncdu parse   = %.3f (target <= 0.25)\n", o / n }'
  awk -v o="$ours_file" -v n="$ncdu_file" 'BEGIN { printf "file / ncdu export    = %.3f (target <= 0.20)\n", o / n }'
  awk -v o="$ours_load" -v n="$ncdu_s" 'BEGIN { exit !(o <= 0.25 * n) }' || result=1
  awk -v o="$ours_file" -v n="$ncdu_file" 'BEGIN { exit !(o <= 0.2 * n) }' || result=1
else
  echo "ncdu not installed: skipped"
fi
if command -v gdu >/dev/null; then
  read -r s m < <(runs=1 measure gdu -n -p -o "$work/gdu.json" "$tree")
  row "gdu -o (scan+export)" "$s" "$((m / 1024))" "$(stat -c %s "$work/gdu.json")"
  read -r gdu_s m < <(measure gdu -f "$work/gdu.json" -n -p -s)
  row "gdu -f -n -p -s (rebuild)" "$gdu_s" "$((m / 1024))" ""
  awk -v o="$ours_load" -v n="$gdu_s" 'BEGIN { printf "reopen / gdu rebuild  = %.3f (target <= 0.05)\n", o / n }'
  awk -v o="$ours_load" -v n="$gdu_s" 'BEGIN { exit !(o <= 0.05 * n) }' || result=1
else
  echo "gdu not installed: skipped"
fi
echo "reopen peak memory    = $((ours_rss / 1024)) MiB for $nodes nodes (budget $((budget_kib / 1024)) MiB)"
[ "$ours_rss" -le "$budget_kib" ] || result=1
rm -rf "$work"
[ "$result" -eq 0 ] && echo "archive benchmark: targets met" || echo "archive benchmark: a target was missed"
