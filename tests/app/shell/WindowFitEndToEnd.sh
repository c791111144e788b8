#!/usr/bin/env bash
# The real window's fit, end to end, under a private X server and session bus with a private HOME: what the
# offscreen sheets cannot show, since there the window has no menu bar and no live appearance switch.
# Checks, from the app's HV_TRACE lines and the screen:
# - the sources page in list form with 1, 2, 4 and 6 sources (this machine's volumes plus favourite folders;
#   a count below the number of volumes is skipped) has no scroll range and shows its last row whole;
# - Settings opened dark and switched live to light shows all three picker segments in the light colours
#   (pixel probe), and Ctrl+Q typed into Settings quits the app;
# - the update-required screen shows its whole explanation (every line's rectangle inside the label and the
#   window), in the window the page sizes it to and 900 wide.
# Screenshots go to the shots folder (window-fit-*.png).
# Usage: WindowFitEndToEnd.sh <Halvenmoor binary> <screenshot folder>
set -euo pipefail
app=$(realpath "$1")
shots=$2
source "$(dirname "$0")/../AppSession.sh"
require_tools "window fit end-to-end" xvfb-run dbus-run-session xdotool import convert
shots_and_scratch
private_home "$work"

cat >"$work/inside.sh" <<'INSIDE'
set -euo pipefail
app=$1 shots=$2 work=$3
source "$HV_TEST_KEYRING"
source "$HV_TEST_SUPPORT/AppWindow.sh"
unlock_test_keyring
conf=$XDG_CONFIG_HOME/Halvenmoor/Halvenmoor.conf
log= pid= win=
# To stderr: a failure inside $(...) would otherwise vanish with the captured output.
fail() {
  echo "window fit end-to-end: $*" >&2
  [ -n "$log" ] && { echo "--- app output"; tail -20 "$log"; } >&2
  [ -n "$pid" ] && kill "$pid" 2>/dev/null
  exit 1
}
# settings LAYOUT APPEARANCE FOLDER…: a fresh settings file (the app's own keys).
settings() {
  local layout=$1 appearance=$2
  shift 2
  mkdir -p "$(dirname "$conf")"
  printf '[General]\nvolumesLayout=%s\nappearance=%s\n' "$layout" "$appearance" >"$conf"
  if [ $# -gt 0 ]; then
    local IFS=,
    printf 'favoriteFolders=%s\n' "$*" >>"$conf"
  fi
}
# Waits up to 20 s for a trace line matching an extended regex and prints the last one once the window has
# settled (a layout may be logged again after the first sizing).
await() {
  local pattern=$1 what=$2 line
  for _ in $(seq 200); do
    line=$(grep -aE -- "$pattern" "$log" | tail -1 || true)
    if [ -n "$line" ]; then
      sleep 0.5
      grep -aE -- "$pattern" "$log" | tail -1
      return 0
    fi
    kill -0 "$pid" 2>/dev/null || fail "the app ended while waiting: $what"
    sleep 0.1
  done
  fail "$what"
}
# Ctrl+Q into WINDOW (default: the main window); the app must end cleanly.
quit() {
  quit_app "$pid" "${1:-$win}" || fail "still running 10 s after Ctrl+Q"
  wait "$pid" || fail "exit status $?"
  pid=
}
# The colour of the screen's pixel at X Y as "R G B".
pixel() {
  import -window root "$work/probe.png"
  convert "$work/probe.png" -crop "1x1+$1+$2" -depth 8 txt:- | tail -1 |
    sed -E 's/^[^(]*\(([0-9]+),([0-9]+),([0-9]+).*/\1 \2 \3/'
}
# near "R G B" "R G B": within 12 per channel.
near() {
  local a b
  read -r -a a <<<"$1"
  read -r -a b <<<"$2"
  for i in 0 1 2; do
    [ $(( a[i] > b[i] ? a[i] - b[i] : b[i] - a[i] )) -le 12 ] || return 1
  done
}
# inside "x,y,w,h" "x,y,w,h": the first rectangle lies within the second.
inside() {
  local a b
  IFS=, read -r -a a <<<"$1"
  IFS=, read -r -a b <<<"$2"
  [ "${a[0]}" -ge "${b[0]}" ] && [ "${a[1]}" -ge "${b[1]}" ] &&
    [ $(( a[0] + a[2] )) -le $(( b[0] + b[2] )) ] && [ $(( a[1] + a[3] )) -le $(( b[1] + b[3] )) ]
}

# How many volumes this machine lists.
settings list dark
launch
volumes=$(await '^HV sources: rows:' "the page listed no sources" | sed 's/^HV sources: rows://' | wc -w)
quit
echo "window fit end-to-end: this machine lists $volumes volume(s)"

# 1. The list of n sources: no scroll range, the last row whole in the rows' region.
for n in 1 2 4 6; do
  folders=()
  for i in $(seq 1 $(( n - volumes ))); do
    mkdir -p "$work/folders/f$i"
    folders+=("$work/folders/f$i")
  done
  if [ "$volumes" -gt "$n" ]; then
    echo "window fit end-to-end: SKIPPED the list of $n ($volumes volumes)"
    continue
  fi
  # A volume may come or go between launches (a sandbox's tmpfs): the fit is checked for the rows shown. One
  # that comes while the window is open (another test's mount) grows the list past what the window was sized
  # for, so such a launch is not judged: the app is launched again.
  for attempt in 1 2 3; do
    settings list dark "${folders[@]}"
    launch
    line=$(await "^HV sources: list: rows=[0-9]+ " "the list of $n was not laid out")
    shown=$(sed -E 's/.* rows=([0-9]+) .*/\1/' <<<"$line")
    opened=$(grep -aE "^HV sources: list: rows=[0-9]+ " "$log" | head -1 | sed -E 's/.* rows=([0-9]+) .*/\1/')
    [ "$opened" -eq "$shown" ] && break
    echo "window fit end-to-end: the list of $n went from $opened to $shown rows while open; launched again"
    [ "$attempt" -lt 3 ] || fail "the volumes kept changing while the list of $n was open"
    quit
  done
  [ "$shown" -eq "$n" ] || echo "window fit end-to-end: the list of $n shows $shown rows (the volumes changed)"
  range=$(sed -E 's/.* range=([0-9]+) .*/\1/' <<<"$line")
  region=$(sed -E 's/.* region=[0-9]+x([0-9]+) .*/\1/' <<<"$line")
  IFS=, read -r -a last <<<"$(sed -E 's/.* last=([0-9,-]+).*/\1/' <<<"$line")"
  sleep 0.3
  import -window "$win" "$shots/window-fit-list-$n.png" || fail "no screenshot"
  [ "$range" -eq 0 ] || fail "the list of $n scrolls by $range px: $line"
  [ "${last[1]}" -ge 0 ] && [ $(( last[1] + last[3] )) -le "$region" ] ||
    fail "the last of $n rows is cut: $line"
  echo "window fit end-to-end: $shown rows, no scroll range, last row whole ($line)"
  quit
done

# 2. Settings, opened dark and switched live to light: all three segments in the light colours.
settings list dark
launch HV_OPEN=settings
line=$(await '^HV settings: appearance picker: ' "Settings did not show its picker")
rect() { sed -E "s/.*$1=([0-9]+),([0-9]+),([0-9]+),([0-9]+).*/\\1 \\2 \\3 \\4/" <<<"$line"; }
read -r lx ly lw lh <<<"$(rect Light)"
xdotool mousemove $(( lx + lw / 2 )) $(( ly + lh / 2 )) click 1
xdotool mousemove 0 0
sleep 0.5
import -window root "$shots/window-fit-settings-light.png"
accent="31 210 96" fill="255 255 255"
for name in Dark Light "Match System"; do
  read -r x y w h <<<"$(rect "$name")"
  got=$(pixel $(( x + 5 )) $(( y + h / 2 )))
  want=$fill
  [ "$name" = Light ] && want=$accent
  near "$got" "$want" || fail "after the live switch the $name segment is $got, not $want"
done
echo "window fit end-to-end: Settings switched live to light shows its three segments in the light colours"
settingsWin=$(xdotool search --onlyvisible --name '^Settings$' | head -1)
[ -n "$settingsWin" ] || fail "no Settings window"
quit "$settingsWin"
echo "window fit end-to-end: Ctrl+Q typed into Settings quit the app"

# 3. The update-required screen: every line of the explanation inside its label and the window.
check_explanation() {
  local line=$1 window label rects r
  window="0,0,$(sed -E 's/.* window=([0-9]+)x([0-9]+) .*/\1,\2/' <<<"$line")"
  label=$(sed -E 's/.* label=([0-9,-]+).*/\1/' <<<"$line")
  rects=$(grep -oE 'line=[0-9,-]+' <<<"$line" | cut -d= -f2)
  [ "$(wc -l <<<"$rects")" -eq 2 ] || fail "the explanation is not two lines: $line"
  inside "$label" "$window" || fail "the explanation's label leaves the window: $line"
  for r in $rects; do
    inside "$r" "$label" || fail "a line of the explanation is cut: $line"
  done
}
settings grid light
launch HV_FORCE_UPDATE=
line=$(await '^HV update: explanation: ' "the update screen did not lay out its explanation")
check_explanation "$line"
import -window "$win" "$shots/window-fit-update.png"
echo "window fit end-to-end: the update screen shows both lines ($line)"
xdotool windowsize "$win" 900 "$(sed -E 's/.* window=[0-9]+x([0-9]+) .*/\1/' <<<"$line")"
line=$(await '^HV update: explanation: window=900x' "the update screen was not laid out 900 wide")
check_explanation "$line"
echo "window fit end-to-end: 900 wide too ($line)"
quit
INSIDE
in_session "$work/inside.sh" "$app" "$shots" "$work"
