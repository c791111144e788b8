#!/usr/bin/env bash
# The real app, from start to picture: Halvenmoor under Xvfb with a private HOME and session bus scans the
# 1,000,000-file benchmark tree through HV_AUTOSCAN; the time to the first painted chart frame (its HV_TRACE
# line) is set beside the engine's own scan of the same tree in the same run (DiskScanner alone, AppBench),
# with the whole app's peak memory. Then the app starts again on the same HOME with HV_AUTOVIEW and reopens
# the saved scan: from the start of the load to the chart's first frame.
# Targets: chart on screen <= engine scan at the same worker count + 0.2 s;
#          app peak <= 64 bytes per entry + 90 MiB;
#          saved-scan reopen to the chart <= 0.3 s.
# Each figure is the median of HV_BENCH_ROUNDS rounds (5 unless set) and is taken twice in one run: unpinned
# (every free core, as users have them) and with the app and the engine pinned to the same CPUs (HV_BENCH_CPUS,
# default 0-3), so that other load weighs on both the same way; pinning alone hides a gap that users with free
# cores see. The engine scans with the worker count that the
# app's own scan used (its "HV scan" trace line), and follows the disk from each folder's listing when the app's
# scan did (live updates on), so like is compared with like.
# Where the time goes is printed beside it from the app's own trace lines: start to the scan's start (the launch
# hook runs once the window is up), the app's scan, and the scan's end to the first frame.
# Settings: HV_BENCH_TREE (another tree), HV_BENCH_ROUNDS, HV_BENCH_CPUS (the CPU list of the pinned run),
# HV_BENCH_LIVE=0 (the app's scans with live updates off, as a user can set them).
set -euo pipefail
cd "$(dirname "$0")/.."
app=$(realpath build/bin/Halvenmoor)
bench=$(realpath build/bin/AppBench)
for tool in xvfb-run dbus-run-session xdotool perl; do
  command -v "$tool" >/dev/null || { echo "app-scan: $tool missing (scripts/install-deps installs it)"; exit 1; }
done
cmake --build build --target Halvenmoor AppBench >/dev/null
tree=$(realpath "${HV_BENCH_TREE:-$(scripts/bench-tree 1000000)}")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME=$work/home XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data XDG_CACHE_HOME=$work/cache
export XDG_RUNTIME_DIR=$work/runtime
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"

find "$tree" -printf '' 2>/dev/null || true # a warm page cache for both scans
get() { sed -n "s/.*\b$1=\([0-9.]*\).*/\1/p" <<<"$2" | head -n1; }

# One launch inside the X server: every output line stamped with the time it arrived (seconds since the
# epoch), the peak memory read once the chart is on screen and again after the scan was saved.
export HV_TEST_KEYRING=$(realpath tests/app/TestKeyring.sh)
cat >"$work/inside.sh" <<'INSIDE'
set -euo pipefail
app=$1 log=$2 mode=$3 tree=$4
shift 4
source "$HV_TEST_KEYRING"
unlock_test_keyring
stamp() { perl -MTime::HiRes=time -ne '$| = 1; printf "%.6f %s", time, $_'; }
echo "$(perl -MTime::HiRes=time -e 'printf "%.6f", time') launch" >"$log"
if [ "$mode" = scan ]; then export HV_AUTOSCAN=$tree; else export HV_AUTOVIEW=$tree; fi
HV_TRACE=1 QT_QPA_PLATFORM=xcb "$@" "$app" > >(stamp >>"$log") 2>&1 &
pid=$!
fail() { echo "app-scan: $*" >&2; tail -n 20 "$log" >&2; kill "$pid" 2>/dev/null || true; exit 1; }
for _ in $(seq 1800); do
  grep -q 'HV chart: first frame' "$log" && break
  kill -0 "$pid" 2>/dev/null || fail "the app ended before its chart showed"
  sleep 0.1
done
grep -q 'HV chart: first frame' "$log" || fail "no chart within 180 s"
echo "peak_at_chart_kib=$(awk '/^VmHWM/ { print $2 }' /proc/$pid/status)" >>"$log.figures"
if [ "$mode" = scan ]; then
  for _ in $(seq 600); do
    [ -n "$(find "$XDG_DATA_HOME/Halvenmoor" -name '*.hvscan' 2>/dev/null | head -1)" ] && break
    sleep 0.1
  done
  sleep 1 # the saved file appears before its writer lets go of its memory
fi
echo "peak_kib=$(awk '/^VmHWM/ { print $2 }' /proc/$pid/status)" >>"$log.figures"
win=$(xdotool search --onlyvisible --name '^Halvenmoor$' | head -1)
xdotool windowfocus --sync "$win" key --clearmodifiers ctrl+q || true
for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
kill "$pid" 2>/dev/null || true
wait "$pid" 2>/dev/null || true
INSIDE

launch() { # mode log
  if [ "$1" = scan ]; then
    rm -rf "$XDG_DATA_HOME/Halvenmoor" "$XDG_CONFIG_HOME/Halvenmoor"
    if [ "${HV_BENCH_LIVE:-1}" = 0 ]; then
      mkdir -p "$XDG_CONFIG_HOME/Halvenmoor"
      printf '[General]\nupdatesLive=false\n' >"$XDG_CONFIG_HOME/Halvenmoor/Halvenmoor.conf"
    fi
  fi
  rm -f "$2.figures" # each launch's own figures, not the first run's read again
  xvfb-run -a -s "-screen 0 1440x900x24 -noreset" dbus-run-session -- bash "$work/inside.sh" "$app" "$2" "$1" "$tree" "${pin[@]}"
}
stampOf() { awk -v pattern="$2" 'index($0, pattern) { print $1; exit }' "$1"; }


result=0
check() { # label value op limit
  if awk -v v="$2" -v l="$4" "BEGIN { exit !(v $3 l) }"; then ok=met; else ok=MISSED; result=1; fi
  printf '%-40s %10s  (target %s %s) %s\n' "$1" "$2" "$3" "$4" "$ok"
}

# One round: an app scan and reopen, then the engine alone at the app's worker count. Appends one line of
# figures to $work/rounds.
round() {
  launch scan "$work/scan.log"
  local start frame scan_start scan_end
  start=$(stampOf "$work/scan.log" " launch")
  frame=$(stampOf "$work/scan.log" "HV chart: first frame")
  scan_start=$(stampOf "$work/scan.log" "HV scan ")
  scan_end=$(stampOf "$work/scan.log" "finalize: ")
  peak_kib=$(get peak_kib "$(cat "$work/scan.log.figures")")
  peak_chart_kib=$(get peak_at_chart_kib "$(cat "$work/scan.log.figures")")

  # The second start lists the folder with its saved scan once it is a favourite.
  conf=$XDG_CONFIG_HOME/Halvenmoor/Halvenmoor.conf
  grep -q '^\[General\]' "$conf" 2>/dev/null || echo '[General]' >>"$conf"
  sed -i "/^\[General\]/a favoriteFolders=$tree" "$conf"
  launch reopen "$work/reopen.log"
  local load reframe
  load=$(stampOf "$work/reopen.log" "HV load saved")
  reframe=$(stampOf "$work/reopen.log" "HV chart: first frame")
  [ -n "$load" ] || { echo "app-scan: the second launch did not load the saved scan"; tail "$work/reopen.log"; exit 1; }
  workers=$(sed -n 's/.*HV scan .*: \([0-9]*\) workers.*/\1/p' "$work/scan.log" | head -n1)
  [ -n "$workers" ] || { echo "app-scan: no worker count in the app's HV scan line"; exit 1; }
  # Like with like: the engine starts its watcher after the scan too when the app's scan had live updates on.
  follow=()
  grep -q 'HV scan .*followed once scanned' "$work/scan.log" && follow=(env HV_BENCH_WATCH=1)
  engine=$("${pin[@]}" "${follow[@]}" "$bench" engine "$tree" "$workers")
  nodes=$(get nodes "$engine")
  awk -v l="$start" -v s="$scan_start" -v e="$scan_end" -v f="$frame" -v g="$(get scan_s "$engine")" \
    -v ld="$load" -v rf="$reframe" -v rl="$(stampOf "$work/reopen.log" " launch")" \
    -v pc="$peak_chart_kib" -v p="$peak_kib" \
    'BEGIN { printf "%.3f %.3f %.3f %.3f %.3f %.3f %.3f %d %d\n", f - l, g, s - l, e - s, f - e, rf - ld, rf - rl, pc, p }' \
    >>"$work/rounds"
}

# column N: the median, and the range, of column N of the rounds.
column() {
  sort -n -k"$1","$1" "$work/rounds" | awk -v c="$1" '{ v[NR] = $c } END {
    m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
    printf "%.3f %.3f-%.3f", m, v[1], v[NR] }'
}
median() { column "$1" | cut -d" " -f1; }
row() { printf '%-40s %10s  (%s over %d)\n' "$1" "$(median "$2")" "$(column "$2" | cut -d" " -f2)" "$rounds"; }

# measure LABEL [CPU list]: HV_BENCH_ROUNDS rounds; the medians are checked. A single round swings by more
# than the first chart's budget on a shared machine.
measure() {
  local label=$1
  pin=()
  [ -n "${2:-}" ] && pin=(taskset -c "$2")
  rounds=${HV_BENCH_ROUNDS:-5}
  : >"$work/rounds"
  for _ in $(seq "$rounds"); do round; done
  local peak_chart peak gap
  peak_chart=$(sort -n -k8,8 "$work/rounds" | tail -1 | cut -d" " -f8)
  peak=$(sort -n -k9,9 "$work/rounds" | tail -1 | cut -d" " -f9)
  budget_kib=$((nodes * 64 / 1024 + 90 * 1024))
  paired() { # the median over the rounds of the awk expression $1
    awk "{ print $1 }" "$work/rounds" | sort -g | awk '{ v[NR] = $1 } END {
      printf "%.3f", NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
  }
  gap=$(paired '$1 - $2')
  echo "$label, $nodes nodes, $workers workers, medians of $rounds rounds:"
  row "engine scan (s)" 2
  row "start to first chart frame (s)" 1
  row "  start to the app's scan (s)" 3
  row "  the app's scan (s)" 4
  row "  scan end to first frame (s)" 5
  printf '%-40s %10s\n' "the app's scan / engine scan, paired" "$(paired '$4 / $2')"
  check "chart - engine scan, paired (s)" "$gap" "<=" 0.2
  printf '%-40s %10s\n' "app peak at the first frame (MiB)" "$((peak_chart / 1024))"
  check "app peak after saving (MiB)" "$((peak / 1024))" "<=" "$((budget_kib / 1024))"
  check "saved-scan load to first chart frame (s)" "$(median 6)" "<=" 0.3
  row "second start to first chart frame (s)" 7
}

measure "unpinned"
measure "pinned to CPUs ${HV_BENCH_CPUS:-0-3}" "${HV_BENCH_CPUS:-0-3}"
[ "$result" -eq 0 ] && echo "app-scan benchmark: targets met" || echo "app-scan benchmark: a target was missed"
exit "$result"
