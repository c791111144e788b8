#!/usr/bin/env bash
# The real app's panels, menus and windows by the keyboard alone, as a screen reader has them over AT-SPI,
# under a private X server (no window manager), session bus, accessibility bus and HOME; the pointer is parked
# in the screen's corner and never moves. On the report of a scanned folder (HV_AUTOSCAN): in a folder opened
# by Return, Tab reaches a path crumb; Alt+Up goes out of it and opens no menu: the next arrow key walks the
# chart. Alt pressed alone opens the first menu, Escape closes it. Tab reaches the toolbar's share button;
# space opens the share panel, which a reader finds as a dialog named "Share Halvenmoor" holding twelve named
# buttons, with the focus on the first; Tab goes to the next, Escape closes it and the button has the keyboard
# again. About, opened from the first menu, closes with Escape and with Ctrl+W; Settings (Ctrl+,) reads as a
# dialog and closes with Escape.
# Every step is shot (panels-<screen>-x<scale>-<appearance>-NN-step.png in the shots folder).
# Runs on 1280x800, dark; HV_PANEL_RUNS="1366x768:1:light 2560x1440:2:dark …" gives other screens, scales
# (QT_SCALE_FACTOR) and appearances. Exits 77 (skipped) where the AT-SPI bus or its Python bindings are not
# installed.
# Usage: KeyboardPanelsEndToEnd.sh <Halvenmoor binary> <screenshot folder>
set -euo pipefail
app=$(realpath "$1")
shots=$2
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../AppSession.sh"
require_tools "keyboard panels end-to-end" xvfb-run dbus-run-session xdotool import md5sum
require_reader "keyboard panels end-to-end"
shots_and_scratch

cat >"$work/inside.sh" <<'INSIDE'
set -euo pipefail
app=$1 tree=$2 work=$3 shots=$4 screen=$5 scale=$6 appearance=$7 driver=$8 launcher=$9 query=${10}
source "$HV_TEST_KEYRING"
unlock_test_keyring
source "$driver"
source "$HV_TEST_SUPPORT/AppSession.sh"
label="keyboard panels end-to-end ($screen at scale $scale, $appearance)"
probe=$work/page.txt
log=$work/app.log
pid=
shot_prefix=panels-$screen-x$scale-$appearance
reader() { /usr/bin/python3 "$query" Halvenmoor "$@" 2>/dev/null; }
reads_dialog() { reader inside dialog "$1" >/dev/null; }
reads_focused() { [ "$(reader focused)" = "$1" ]; }
# tab_to CLASS [NAME]: Tab until the page's focus is on a CLASS (named NAME); fails after 40 presses.
tab_to() {
  local i seen=
  for ((i = 0; i < 40; i++)); do
    focus_on "$1" && { [ -z "${2:-}" ] || focus_named "$2"; } && return 0
    seen+=" $(focused | tr '\t' :)"
    press Tab
    sleep 0.1
  done
  echo "$label: Tab went through:$seen"
  return 1
}
# The app's windows on screen besides the main one: a menu, panel or window of its own while one shows (the
# count at the start, with the main window alone, is the base: the search also lists the root window).
windows() { xdotool search --onlyvisible --pid "$pid" "" 2>/dev/null | wc -l; }
base=
windows_are() { [ "$(($(windows) - base))" = "$(($1 - 1))" ]; }
panel_reads() {
  local inside
  inside=$(reader inside dialog "Share Halvenmoor") || return 1
  [ "$(grep -c '^push button: .' <<<"$inside")" = 12 ]
}

mkdir -p "$XDG_CONFIG_HOME/Halvenmoor"
printf '[General]\nappearance=%s\nshareNudge.optedOut=true\n' "$appearance" >"$XDG_CONFIG_HOME/Halvenmoor/Halvenmoor.conf"
"$launcher" --launch-immediately >"$work/bus.log" 2>&1 &
bus=$!
on_fatal() { kill "$bus" 2>/dev/null || true; }
xdotool mousemove 0 0
env HV_AUTOSCAN="$tree" HV_TRACE=1 HV_PAGE_PROBE="$probe" QT_SCALE_FACTOR="$scale" QT_QPA_PLATFORM=xcb \
  QT_ACCESSIBILITY=1 QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 "$app" >"$log" 2>&1 &
pid=$!
wait_for 30 focus_is "$tree" || fatal "no report of $tree within 30 s"
win=$(visible_window '^Halvenmoor$' 20) || fatal "no window"
xdotool windowfocus --sync "$win"
wait_for 20 settled || fatal "the page did not settle"
base=$(windows)
check "the chart has the keyboard" wait_for 5 focus_on SunburstView

# Alt+Up: out of an opened folder, and nothing else.
press Right Return
check "Return opens alpha" wait_for 5 focus_is "$tree/alpha"
wait_for 10 settled || true
check "Tab reaches the path crumb of the folder above" tab_to hv::PathCrumb
shot crumb
check "and comes round to the chart" tab_to SunburstView
press alt+Up
check "Alt+Up goes back out" wait_for 5 focus_is "$tree"
sleep 0.5
check "and opens no menu" windows_are 1
shot alt-up
press Down
check "the next arrow key walks the chart" wait_for 3 chart_selects "$tree/alpha/inner"

# Alt alone: the first menu opens, where it can be seen; Escape closes it.
press alt
check "Alt alone opens a menu" wait_for 3 windows_are 2
shot alt-alone
press Escape Escape
check "Escape closes it" wait_for 3 windows_are 1

# The share panel.
check "Tab reaches the share button" tab_to hv::BrandShareButton
press space
check "space opens the share panel, read as a dialog with twelve named buttons" wait_for 5 panel_reads
check "its first button has the keyboard" wait_for 3 reads_focused "push button: X"
shot share-panel
press Tab
check "Tab goes to the next button" wait_for 3 reads_focused "push button: Threads"
shot share-panel-tab
press Escape
check "Escape closes the panel" wait_for 3 windows_are 1
check "and the share button has the keyboard again" wait_for 3 focus_on hv::BrandShareButton

# About, from the first menu, closes by keys; Settings reads as a dialog and closes by Escape.
for close in Escape ctrl+w; do
  press alt Down Return
  if wait_for 5 visible_window '^About Halvenmoor$' 1 >/dev/null; then
    [ "$close" = Escape ] && shot about
    press "$close"
    check "$close closes About" wait_for 3 windows_are 1
  else
    check "Alt, Down, Return opens About (the first menu's first item)" false
  fi
  xdotool windowfocus --sync "$win" 2>/dev/null || true
done
press ctrl+comma
if wait_for 5 visible_window '^Settings$' 1 >/dev/null; then
  check "Settings reads as a dialog" wait_for 3 reads_dialog Settings
  shot settings
  press Escape
  check "Escape closes Settings" wait_for 3 windows_are 1
else
  check "Ctrl+, opens Settings" false
fi
xdotool windowfocus --sync "$win" 2>/dev/null || true
quit_app "$pid" || fatal "still running 10 s after Ctrl+Q"
kill "$bus" 2>/dev/null || true
[ "$failures" = 0 ] || exit 1
echo "$label: the panels, menus and windows answered to the keyboard and read as they should"
INSIDE

keyboard_runs "${HV_PANEL_RUNS:-1280x800:1:dark}" "$work/inside.sh" "$app" "$work" "$shots" \
  "$here/../PageDriver.sh" "$launcher" "$here/AccessibleQuery.py"
