#!/usr/bin/env bash
# Drag and drop in the real app: Halvenmoor scans a generated folder under a private X server (no window
# manager), session bus and HOME; xdotool then drags a chart segment onto the Waste bin, a legend row onto
# the Waste bin, and a Waste-bin row back onto the chart. Each drop is checked through what the page shows
# (HV_PAGE_PROBE), polled with a bound; a cancelled drag shows as a bin that did not change.
# Usage: DragEndToEnd.sh <Halvenmoor binary>
set -euo pipefail
app=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../AppSession.sh"
require_tools "drag end-to-end" xvfb-run dbus-run-session xdotool md5sum
work=$(mktemp -d)
trap '[ -n "${HV_KEEP:-}" ] || rm -rf "$work"' EXIT

tree=$work/tree
mkdir -p "$tree/big" "$tree/mid" "$tree/small"
head -c 3000000 /dev/zero >"$tree/big/a.bin"
head -c 2000000 /dev/zero >"$tree/mid/b.bin"
head -c 800000 /dev/zero >"$tree/small/c.bin"
tree=$(realpath "$tree")

cat >"$work/inside.sh" <<'INSIDE'
set -euo pipefail
app=$1 tree=$2 log=$3 probe=$4 driver=$5
source "$HV_TEST_KEYRING"
unlock_test_keyring
source "$driver"
xdotool mousemove 0 0
# The bin's list stays unfolded, so that its rows can be dragged without hovering the card first.
HV_AUTOSCAN=$tree HV_TRACE=1 HV_PAGE_PROBE=$probe HV_COLLECTOR_EXPANDED=1 QT_LOGGING_RULES="qt.qpa.xdnd=true" \
  QT_QPA_PLATFORM=xcb "$app" >"$log" 2>&1 &
pid=$!
fail() {
  echo "drag end-to-end: $*"
  echo "--- page"; cat "$probe" 2>/dev/null || true
  echo "--- app output"; grep -v '^qt.qpa.xdnd:  ' "$log" | tail -n 40
  kill "$pid" 2>/dev/null || true
  exit 1
}
wait_for 30 focus_is "$tree" || fail "no report of $tree within 30 s"
win=$(xdotool search --onlyvisible --name '^Halvenmoor$' | head -1)
[ -n "$win" ] || fail "no window"
wait_for 20 settled || fail "the page did not settle"

# Chart → bin.
read -r x y <<<"$(segment_at "$tree/big" 1)" || fail "no segment for big"
read -r bx by <<<"$(bin_at)"
drag "$x" "$y" "$bx" "$by"
wait_for 10 in_bin "$tree/big" || fail "the chart's segment did not reach the Waste bin"
wait_for 20 settled || fail "the page did not settle after the first drop"
echo "drag end-to-end: chart segment → Waste bin"

# Legend row → bin.
read -r x y <<<"$(legend_at "$tree/mid")" || fail "no legend row for mid"
read -r bx by <<<"$(bin_at)"
drag "$x" "$y" "$bx" "$by"
wait_for 10 in_bin "$tree/mid" || fail "the legend row did not reach the Waste bin"
wait_for 20 settled || fail "the page did not settle after the second drop"
echo "drag end-to-end: legend row → Waste bin"

# Bin row → chart.
read -r x y <<<"$(binrow_at "$tree/big")" || fail "no Waste-bin row for big"
read -r cx cy <<<"$(segment_at "$tree/small" 1)" || fail "no segment for small"
drag "$x" "$y" "$cx" "$cy"
back() { ! in_bin "$tree/big" && segment_at "$tree/big" 1 >/dev/null; }
wait_for 10 back || fail "the Waste-bin row did not go back to the chart"
[ "$(bin_items)" = 1 ] || fail "the Waste bin should hold mid alone"
echo "drag end-to-end: Waste-bin row → chart"
grep -q 'dnd was canceled' "$log" && fail "a drag was cancelled"

quit_app "$pid" || fail "still running 10 s after Ctrl+Q"
echo "drag end-to-end: three drags dropped where they were aimed"
INSIDE

private_home "$work/home"
in_session "$work/inside.sh" "$app" "$tree" "$work/app.log" "$work/page.txt" "$here/../PageDriver.sh"
