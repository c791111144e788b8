#!/usr/bin/env bash
# Changes made during a scan, in the real app under Xvfb (a private X server, session bus and HOME): the app
# scans the tree with live updates on while a writer adds and appends files in 3,000 folders of the part of
# the tree the watches cover (the first 40,000 folders breadth-first), until the chart shows. Reports per run
# chart_to_exact_s: from the chart until the centre shows what an independent walk of the disk counts (each
# object once, allocated bytes); -1 when not within 60 s. Target: <= 3 s, <= 4 s pinned.
# The default tree is scripts/bench-tree's 1,000,000-file one: 125,000 folders, more than the watch budget
# at a default inotify limit, so the notice about folders not followed shows too. Every file written is
# removed again. The app's trace of the last run is left in build/live-catchup-app.log.
# Also chart_to_settled_s: from the chart until the centre's last change.
# Settings: HV_APP (another Halvenmoor binary, e.g. an older build), HV_BENCH_TREE (another tree), HV_RUNS
# (default 3), HV_PIN=1 (the app on CPUs 0 and 1 beside a busy loop on each).
set -euo pipefail
cd "$(dirname "$0")/.."
app=${HV_APP:-build/bin/Halvenmoor}
[ -n "${HV_APP:-}" ] || cmake --build build --target Halvenmoor >/dev/null
app=$(realpath "$app")
tree=$(realpath "${HV_BENCH_TREE:-$(scripts/bench-tree 1000000)}")
here=$(pwd)
source tests/app/AppSession.sh
require_tools "live catch-up bench" xvfb-run dbus-run-session xdotool python3 find awk taskset
work=$(mktemp -d)
busy=()
cleanup() {
  for b in ${busy[@]+"${busy[@]}"}; do kill "$b" 2>/dev/null || true; done
  find "$tree" -name 'hv-catchup-*' -delete 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

cat >"$work/writer.py" <<'PY'
import collections, os, random, sys, time
root, stop, folders_file = sys.argv[1], sys.argv[2], sys.argv[3]
rnd = random.Random(11)
folders = [line.rstrip("\n") for line in open(folders_file)]
n = 0
while not os.path.exists(stop):
    folder = rnd.choice(folders)
    try:
        if n % 3 == 2:
            names = [x for x in os.listdir(folder) if x.startswith("hv-catchup-")]
            if names:
                with open(os.path.join(folder, rnd.choice(names)), "ab") as out:
                    out.write(b"a" * 20000)
                n += 1
                continue
        with open(os.path.join(folder, "hv-catchup-%d" % n), "wb") as out:
            out.write(b"w" * rnd.choice((100, 5000, 70000)))
    except OSError:
        pass
    n += 1
    time.sleep(0.001)
print(n)
PY

# The folders written to: breadth-first, so that they lie within the watch budget.
python3 - "$tree" >"$work/folders" <<'PY'
import collections, os, random, sys
queue, order = collections.deque([sys.argv[1]]), []
while queue and len(order) < 40000:
    d = queue.popleft()
    order.append(d)
    try:
        for e in sorted(os.scandir(d), key=lambda e: e.name):
            if e.is_dir(follow_symlinks=False):
                queue.append(e.path)
    except OSError:
        pass
for d in random.Random(5).sample(order, min(3000, len(order))):
    print(d)
PY

cat >"$work/inside.sh" <<'INSIDE'
set -euo pipefail
app=$1 tree=$2 work=$3 driver=$4 runs=$5 pin=$6
source "$driver"
now() { date +%s.%N; }
prefix=()
[ "$pin" = 1 ] && prefix=(taskset -c 0,1)
for ((run = 1; run <= runs; run++)); do
  probe=$work/page-$run.txt
  log=$work/app.log
  stop=$work/stop-$run
  rm -rf "$work/home-run" && mkdir -p "$work/home-run"
  python3 "$work/writer.py" "$tree" "$stop" "$work/folders" >"$work/ops-$run" &
  writer=$!
  env HV_TRACE=1 HV_PAGE_PROBE="$probe" HV_AUTOSCAN="$tree" QT_QPA_PLATFORM=xcb ${prefix[@]+"${prefix[@]}"} "$app" >"$log" 2>&1 &
  pid=$!
  for ((i = 0; i < 6000; i++)); do
    grep -q '^chart' "$probe" 2>/dev/null && break
    sleep 0.02
  done
  chart=$(now)
  touch "$stop"
  # The centre as it goes, from the chart on.
  (while :; do echo "$(now) $(probe_value centre)"; sleep 0.05; done) >"$work/centre-$run" &
  sampler=$!
  wait "$writer"
  disk=$(walk_bytes "$tree")
  exact=-1
  for ((i = 0; i < 600; i++)); do
    hit=$(awk -v d="$disk" -v c="$chart" '$2 == d { printf "%.2f", $1 - c; exit }' "$work/centre-$run")
    [ -n "$hit" ] && { exact=$hit; break; }
    awk -v c="$chart" -v t="$(now)" 'BEGIN { exit !(t - c > 60) }' && break
    sleep 0.1
  done
  sleep 3
  kill "$sampler" 2>/dev/null || true
  settled=$(awk -v c="$chart" '$2 != last { t = $1; last = $2 } END { printf "%.2f", t - c }' "$work/centre-$run")
  notice=$(probe_lines notice | head -1 | cut -c1-40)
  echo "run=$run chart_to_exact_s=$exact chart_to_settled_s=$settled writes=$(cat "$work/ops-$run") disk=$disk shown=$(probe_value centre) notice=${notice:--}"
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  find "$tree" -name 'hv-catchup-*' -delete 2>/dev/null || true
  # A saved scan would make the next launch reopen it rather than scan.
  rm -rf "$HOME"/* "$XDG_DATA_HOME"/* "$XDG_CACHE_HOME"/* "$XDG_CONFIG_HOME"/* 2>/dev/null || true
  cp "$log" "$(dirname "$driver")/../../build/live-catchup-app.log" 2>/dev/null || true
done
INSIDE

find "$tree" -printf '' 2>/dev/null || true # warm
if [ "${HV_PIN:-0}" = 1 ]; then
  for cpu in 0 1; do
    taskset -c "$cpu" sh -c 'while :; do :; done' &
    busy+=($!)
  done
fi
(
  private_home "$work/home"
  in_session "$work/inside.sh" "$app" "$tree" "$work" "$here/tests/app/PageDriver.sh" "${HV_RUNS:-3}" "${HV_PIN:-0}"
)
