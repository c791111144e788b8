#!/usr/bin/env bash
# The real app driven by the keyboard alone, under a private X server (no window manager), session bus and
# HOME; the pointer is parked in the screen's corner before the app starts and never moves. Tab reaches the
# sources page's controls; Ctrl+O opens the folder chooser, the scratch folder is typed and Return scans it;
# on the report page the arrow keys walk the chart (round a ring, out, in), Return opens a folder, Backspace
# comes back with that folder selected, Tab goes to the legend whose rows the arrows walk; Ctrl+Delete puts
# the chart's selection and then the legend's into the Waste bin; Tab reaches the bin's Empty button, space
# empties it, and both items must be gone from the disk. Every step is checked against what the page shows
# (HV_PAGE_PROBE: selection and keyboard focus) and shot (keyboard-<screen>-x<scale>-<appearance>-NN-step.png
# in the shots folder).
# Runs on 1280x800, dark; HV_KEYBOARD_RUNS="1280x800:1:dark 2560x1440:2:light …" gives other screens, scales
# (QT_SCALE_FACTOR) and appearances.
# Usage: KeyboardEndToEnd.sh <Halvenmoor binary> <screenshot folder>
set -euo pipefail
app=$(realpath "$1")
shots=$2
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../AppSession.sh"
require_tools "keyboard end-to-end" xvfb-run dbus-run-session xdotool import md5sum
shots_and_scratch

cat >"$work/inside.sh" <<'INSIDE'
set -euo pipefail
app=$1 tree=$2 work=$3 shots=$4 screen=$5 scale=$6 appearance=$7 driver=$8
source "$HV_TEST_KEYRING"
unlock_test_keyring
source "$driver"
source "$HV_TEST_SUPPORT/AppSession.sh"
label="keyboard end-to-end ($screen at scale $scale, $appearance)"
probe=$work/page.txt
log=$work/app.log
pid=
shot_prefix=keyboard-$screen-x$scale-$appearance
legend_selects() { [ "$(selected | cut -f2)" = "$1" ]; }
# The bin's list is folded while neither the pointer nor the keyboard is in it: count its items.
bin_holds() { [ "$(bin_items)" = "$1" ]; }

mkdir -p "$XDG_CONFIG_HOME/Halvenmoor"
printf '[General]\nappearance=%s\nshareNudge.optedOut=true\n' "$appearance" >"$XDG_CONFIG_HOME/Halvenmoor/Halvenmoor.conf"
xdotool mousemove 0 0
env HV_TRACE=1 HV_PAGE_PROBE="$probe" QT_SCALE_FACTOR="$scale" QT_QPA_PLATFORM=xcb "$app" >"$log" 2>&1 &
pid=$!
win=$(visible_window '^Halvenmoor$' 20) || fatal "no window"
xdotool windowfocus --sync "$win"
sleep 1
shot sources
press Tab Tab
shot sources-tab

# Scanning: File ▸ Scan Folder… by its key, the folder typed into the chooser.
press ctrl+o
dialog=$(visible_window '^Choose a folder to scan$') || fatal "no folder chooser after Ctrl+O"
xdotool windowfocus --sync "$dialog" type --clearmodifiers --delay 20 "$tree"
sleep 0.3
shot chooser
press Return
wait_for 30 focus_is "$tree" || fatal "no report of $tree within 30 s"
wait_for 20 settled || fatal "the page did not settle"
check "the chart has the keyboard as the report comes" focus_on SunburstView
shot report

# The chart: round the first ring, out into a folder, back in.
press Right
check "Right selects the largest item, alpha" wait_for 3 chart_selects "$tree/alpha"
shot chart-alpha
press Right
check "Right again goes round the ring to beta" wait_for 3 chart_selects "$tree/beta"
shot chart-beta
press Left Down
check "Left and Down go out into alpha's largest item" wait_for 3 chart_selects "$tree/alpha/inner"
shot chart-outward
press Up
check "Up comes back in to alpha" wait_for 3 chart_selects "$tree/alpha"
press Return
check "Return opens alpha" wait_for 5 focus_is "$tree/alpha"
wait_for 10 settled || true
shot chart-opened
press BackSpace
check "Backspace comes back out" wait_for 5 focus_is "$tree"
check "with alpha selected" wait_for 3 chart_selects "$tree/alpha"
wait_for 10 settled || true
shot chart-back

# Into the Waste bin: the chart's selection, then a legend row.
press Right
check "Right selects beta" wait_for 3 chart_selects "$tree/beta"
press ctrl+Delete
check "Ctrl+Delete puts the chart's selection, beta, into the Waste bin" wait_for 5 bin_holds 1
wait_for 10 settled || true
shot collected-from-chart
press Tab
check "Tab goes on to the legend" wait_for 3 focus_on hv::LegendList
press Down Down
check "Down, Down selects the legend's second row, gamma" wait_for 3 legend_selects "$tree/gamma"
shot legend-gamma
press ctrl+Delete
check "Ctrl+Delete puts the legend's selection, gamma, into the Waste bin" wait_for 5 bin_holds 2
wait_for 10 settled || true
shot collected-from-legend

# Emptying: Tab to the bin's Empty button, which unfolds the list; space empties it.
press Tab
check "Tab goes on to the Empty button" wait_for 3 focus_named Empty
both_rows() { in_bin "$tree/beta" && in_bin "$tree/gamma"; }
check "the bin's list unfolds with beta and gamma" wait_for 3 both_rows
wait_for 5 settled || true
shot empty-button
press Tab
check "Tab goes on to the bin's first row" wait_for 3 focus_on CollectedRow
shot bin-row
press shift+Tab space
bin_empty() { [ "$(bin_items)" = 0 ] && [ "$(probe_lines bin | head -1 | cut -f4)" = idle ]; }
check "space on Empty empties the Waste bin" wait_for 20 bin_empty
check "beta and gamma are gone from the folder" bash -c "[ ! -e '$tree/beta' ] && [ ! -e '$tree/gamma' ]"
check "alpha stays" test -e "$tree/alpha/inner/i.bin"
wait_for 10 settled || true
shot emptied
quit_app "$pid" || fatal "still running 10 s after Ctrl+Q"
[ "$failures" = 0 ] || exit 1
echo "$label: scanned, walked, collected and emptied by the keyboard alone"
INSIDE

keyboard_runs "${HV_KEYBOARD_RUNS:-1280x800:1:dark}" "$work/inside.sh" "$app" "$work" "$shots" "$here/../PageDriver.sh"
