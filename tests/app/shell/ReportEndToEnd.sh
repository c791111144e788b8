#!/usr/bin/env bash
# The report page of the real app: Halvenmoor scans a generated folder through HV_AUTOSCAN under a private X
# server, session bus and HOME, and ends on its report page; once the window and the chart have settled and
# the pointer is away, a screenshot of the window goes to the screenshot folder and hv-report-probe checks
# ring colours, the centre disc and the page at points computed from where the app says its chart lies.
# Once in the dark appearance and once in the light one.
# Usage: ReportEndToEnd.sh <Halvenmoor binary> <hv-report-probe binary> <screenshot folder>
set -euo pipefail
app=$(realpath "$1")
probe=$(realpath "$2")
shots=$3
source "$(dirname "$0")/../AppSession.sh"
require_tools "report end-to-end" xvfb-run dbus-run-session xdotool import
shots_and_scratch

# Folders of clearly different weights, so that rings 1 and 2 have wide segments.
tree=$work/tree
mkdir -p "$tree/photos/2024" "$tree/photos/2023" "$tree/music" "$tree/docs"
head -c 3000000 /dev/urandom >"$tree/photos/2024/a.raw"
head -c 1500000 /dev/urandom >"$tree/photos/2023/b.raw"
head -c 2000000 /dev/urandom >"$tree/music/c.flac"
head -c 800000 /dev/urandom >"$tree/docs/d.pdf"
echo hello >"$tree/notes.txt"

cat >"$work/inside.sh" <<'INSIDE'
set -euo pipefail
app=$1 probe=$2 shot=$3 tree=$4 log=$5 appearance=$6
source "$HV_TEST_KEYRING"
source "$HV_TEST_SUPPORT/AppSession.sh"
unlock_test_keyring
mkdir -p "$XDG_CONFIG_HOME/Halvenmoor"
printf '[General]\nappearance=%s\n' "$appearance" >"$XDG_CONFIG_HOME/Halvenmoor/Halvenmoor.conf"
xdotool mousemove 0 0
HV_AUTOSCAN=$tree HV_TRACE=1 QT_QPA_PLATFORM=xcb "$app" >"$log" 2>&1 &
pid=$!
fail() { echo "report end-to-end: $*"; echo "--- app output"; tail -n 30 "$log"; kill "$pid" 2>/dev/null || true; exit 1; }
for _ in $(seq 300); do
  grep -q 'HV chart: first frame' "$log" && break
  kill -0 "$pid" 2>/dev/null || fail "the app ended before its report showed"
  sleep 0.1
done
grep -q 'HV chart: first frame' "$log" || fail "no report page within 30 s"
# The window grows to the report's size and the chart blossoms; then nothing moves.
last=
for _ in $(seq 100); do
  sleep 0.5
  now=$(grep -c 'HV chart: placed' "$log" || true)
  [ "$now" = "$last" ] && break
  last=$now
done
sleep 1
placed=$(grep 'HV chart: placed' "$log" | tail -1)
[ -n "$placed" ] || fail "the page never said where its chart lies"
size=$(sed -n 's/.*placed \([0-9]*x[0-9]*\) at.*/\1/p' <<<"$placed")
at=$(sed -n 's/.* at \([0-9]*,[0-9]*\) in the window.*/\1/p' <<<"$placed")
win=$(xdotool search --onlyvisible --name '^Halvenmoor$' | head -1)
[ -n "$win" ] || fail "no window"
import -window "$win" "$shot" || fail "no screenshot"
"$probe" "$shot" "$tree" "$size" "$at" "$appearance" || fail "the probes found another picture (see above)"
quit_app "$pid" || fail "still running 10 s after Ctrl+Q"
wait "$pid" || fail "exit status $?"
echo "report end-to-end ($appearance): the report page showed, probes matched, quit cleanly"
INSIDE

for appearance in dark light; do
  home=$work/$appearance
  (
    private_home "$home"
    in_session "$work/inside.sh" "$app" "$probe" "$shots/report-end-to-end-$appearance.png" "$tree" "$home/app.log" \
      "$appearance"
  )
done
