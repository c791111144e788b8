#!/usr/bin/env bash
# Live updates under churn, in the real app under Xvfb (a private X server, session bus and HOME): the app
# scans a scratch tree (a folder of 20,000 files beside a project of 200 folders) with live updates on, and
# a churn runs against it: a clone-like burst of folders and files into the wide folder, a minute of
# creates, appends, moves of files and folders between folders and deletions, a second burst in the wide
# folder removed again with rm -rf. Reports:
#   ping_worst_ms, ping_p99_ms, pings_over_100ms: the main thread's answers to _NET_WM_PING every 100 ms
#     (../shared/bench/xping.c), from the end of the scan to the end of the run; slow_pings: when each answer
#     over 100 ms came (seconds after the churn's start:ms, -1 for one never answered);
#   backlog: the pending paths of each flush over time ("seconds-after-churn-start:paths");
#   converge_s: from the churn's end until the centre shows what an independent walk counts;
#   shown_min/shown_max against disk_min/disk_max: the figures shown while the churn ran and those the disk
#     held (sampled once a second).
# The app's trace and the pings are left in build/live-churn-app.log and build/live-churn-pings.
# Settings: HV_APP (another Halvenmoor binary, e.g. an older build), HV_CHURN_SECONDS (default 60).
set -euo pipefail
cd "$(dirname "$0")/.."
app=${HV_APP:-build/bin/Halvenmoor}
[ -n "${HV_APP:-}" ] || cmake --build build --target Halvenmoor >/dev/null
cc -O2 -o build/xping ../shared/bench/xping.c -lX11
app=$(realpath "$app")
here=$(pwd)
source tests/app/AppSession.sh
require_tools "live churn bench" xvfb-run dbus-run-session xdotool python3 find awk
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cat >"$work/churn.py" <<'PY'
import os, random, shutil, sys, time
root, seconds = sys.argv[1], float(sys.argv[2])
rnd = random.Random(7)
def burst(base, folders, files):
    for d in range(folders):
        p = os.path.join(base, "d%d" % d, "sub")
        os.makedirs(p, exist_ok=True)
        for f in range(files):
            with open(os.path.join(p, "f%d.o" % f), "wb") as out:
                out.write(b"x" * rnd.choice((100, 5000, 20000)))
proj = os.path.join(root, "proj")
# The bursts land in the wide folder: paths below folders it does not list yet are what cost the most.
wide = os.path.join(root, "wide")
burst(os.path.join(wide, "clone"), 150, 40)
end = time.monotonic() + seconds
n = 0
while time.monotonic() < end:
    a, b = rnd.randrange(200), rnd.randrange(200)
    fa, fb = os.path.join(proj, "p%d" % a), os.path.join(proj, "p%d" % b)
    op = rnd.randrange(6)
    try:
        if op == 0:
            with open(os.path.join(fa, "n%d" % n), "wb") as out:
                out.write(b"y" * rnd.choice((100, 9000, 70000)))
        elif op == 1:
            names = [x for x in os.listdir(fa) if not os.path.isdir(os.path.join(fa, x))]
            if names:
                with open(os.path.join(fa, rnd.choice(names)), "ab") as out:
                    out.write(b"z" * 4096)
        elif op == 2:
            names = [x for x in os.listdir(fa) if not os.path.isdir(os.path.join(fa, x))]
            if names:
                os.rename(os.path.join(fa, rnd.choice(names)), os.path.join(fb, "m%d" % n))
        elif op == 3:
            names = [x for x in os.listdir(fa) if os.path.isdir(os.path.join(fa, x))]
            if names and a != b:
                os.rename(os.path.join(fa, rnd.choice(names)), os.path.join(fb, "moved%d" % n))
            else:
                os.makedirs(os.path.join(fa, "k%d" % n))
                with open(os.path.join(fa, "k%d" % n, "k"), "wb") as out:
                    out.write(b"k" * 30000)
        elif op == 4:
            names = [x for x in os.listdir(fa) if not os.path.isdir(os.path.join(fa, x))]
            if len(names) > 3:
                os.unlink(os.path.join(fa, rnd.choice(names)))
        else:
            if n % 400 == 0:
                os.rename(os.path.join(wide, "clone", "d%d" % rnd.randrange(150)), os.path.join(fa, "c%d" % n))
    except OSError:
        pass  # raced with another operation of the churn (a name taken or gone): the next one goes on
    n += 1
    time.sleep(0.001)
burst(os.path.join(wide, "burst"), 100, 50)
time.sleep(2)
shutil.rmtree(os.path.join(wide, "burst"))
print(n)
PY

cat >"$work/inside.sh" <<'INSIDE'
set -euo pipefail
app=$1 tree=$2 work=$3 driver=$4 seconds=$5
source "$driver"
probe=$work/page.txt
log=$work/app.log
now() { date +%s.%N; }
env HV_TRACE=1 HV_PAGE_PROBE="$probe" HV_AUTOSCAN="$tree" QT_QPA_PLATFORM=xcb "$app" >"$log" 2>&1 &
pid=$!
wait_for 120 focus_is "$tree" || { echo "no report"; tail "$log"; exit 1; }
win=$(xdotool search --onlyvisible --name '^Halvenmoor$' | head -1)
wait_for 30 settled || true
"$(dirname "$0")/xping" "$win" 100 100000 >"$work/pings" &
xping=$!
# Each trace line of a flush, stamped as it comes.
tail -n0 -F "$log" 2>/dev/null | while IFS= read -r line; do
  case $line in *"pending paths"*) echo "$(now) $line" ;; esac
done >"$work/backlog" &
stamper=$!
start=$(now)
python3 "$work/churn.py" "$tree" "$seconds" >"$work/ops" &
churn=$!
: >"$work/samples"
while kill -0 "$churn" 2>/dev/null; do
  echo "$(walk_bytes "$tree") $(probe_value centre)" >>"$work/samples"
  sleep 1
done
wait "$churn"
ended=$(now)
disk=$(walk_bytes "$tree")
converged=-1
for ((i = 0; i < 600; i++)); do
  [ "$(probe_value centre)" = "$disk" ] && { converged=$(awk -v a="$ended" -v b="$(now)" 'BEGIN { printf "%.1f", b - a }'); break; }
  sleep 1
done
kill "$xping" "$stamper" 2>/dev/null || true
# Kept for a look at what the main thread did when an answer came late.
out=$(dirname "$driver")/../../build
cp "$log" "$out/live-churn-app.log" 2>/dev/null || true
cp "$work/pings" "$out/live-churn-pings" 2>/dev/null || true
kill "$pid" 2>/dev/null || true
wait "$pid" 2>/dev/null || true
awk '$3 >= 0 { print $3 } $3 < 0 { print 100000 }' "$work/pings" | sort -n >"$work/lat"
count=$(wc -l <"$work/lat")
echo "ops=$(cat "$work/ops") churn_s=$(awk -v a="$start" -v b="$ended" 'BEGIN { printf "%.0f", b - a }')"
echo "ping_worst_ms=$(tail -1 "$work/lat") ping_p99_ms=$(sed -n "$(((count * 99 + 99) / 100))p" "$work/lat") pings=$count pings_over_100ms=$(awk '$1 > 100' "$work/lat" | wc -l)"
# When each slow answer came (seconds after the churn's start) and how long it took.
echo "slow_pings=$(awk -v s="$start" '$3 > 100 || $3 < 0 { printf "%.0f:%s ", $1 - s, $3 }' "$work/pings")"
echo "converge_s=$converged (-1: not within 600 s) final_disk=$disk final_shown=$(probe_value centre)"
awk 'NR == 1 { dmin = dmax = $1; smin = smax = $2 } { if ($1 < dmin) dmin = $1; if ($1 > dmax) dmax = $1; if ($2 < smin) smin = $2; if ($2 > smax) smax = $2 }
     END { printf "disk_min=%d disk_max=%d shown_min=%d shown_max=%d\n", dmin, dmax, smin, smax }' "$work/samples"
printf 'backlog='
awk -v s="$start" '{ for (i = 1; i <= NF; i++) if ($i == "pending") printf "%.0f:%s ", $1 - s, $(i - 1) }' "$work/backlog"
echo
INSIDE

tree=$work/tree
mkdir -p "$tree/wide" "$tree/proj"
python3 - "$tree" <<'PY'
import os, sys
root = sys.argv[1]
for i in range(20000):
    with open(os.path.join(root, "wide", "w%d" % i), "wb") as out:
        out.write(b"w" * 100)
for d in range(200):
    p = os.path.join(root, "proj", "p%d" % d)
    os.makedirs(os.path.join(p, "inner"))
    for f in range(20):
        with open(os.path.join(p, "f%d" % f), "wb") as out:
            out.write(b"p" * 3000)
PY
tree=$(realpath "$tree")
cp build/xping "$work/xping"
(
  private_home "$work/home"
  in_session "$work/inside.sh" "$app" "$tree" "$work" "$here/tests/app/PageDriver.sh" "${HV_CHURN_SECONDS:-60}"
)
