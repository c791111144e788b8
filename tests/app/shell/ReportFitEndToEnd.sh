#!/usr/bin/env bash
# The report window fits common laptop screens, in the real app under a private X server (no window manager,
# so the whole screen is the usable area), session bus and HOME: Halvenmoor scans a scratch folder, three of
# its items (one with a long name) go into the Waste bin by Ctrl+Delete with the bin's list held open, and
# then the window, the Waste bin card and its Empty button must lie inside the screen. Screens: 1280x800,
# 1366x768, 1280x720, and 2560x1440 at QT_SCALE_FACTOR=2 (a 1280x720 desktop), each dark and light;
# screenshots of the whole screen go to the shots folder (report-fit-<screen>-x<scale>-<appearance>.png).
# What the bin says is checked on the way, with live updates off: a folder whose name begins in Hebrew and
# holds "2560x1440" is deleted behind the app's back and then put in the bin, and the notice must name it
# isolated (U+2068 … U+2069) so that the sentence reads left to right; at the end the bin is emptied to the
# Trash, and the panel must say what moved to the Trash while nothing counts as recovered. Both moments are
# shot too (…-<appearance>-notice.png, …-<appearance>-trash.png).
# Usage: ReportFitEndToEnd.sh <Halvenmoor binary> <screenshot folder>
set -euo pipefail
app=$(realpath "$1")
shots=$2
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../AppSession.sh"
require_tools "report fit end-to-end" xvfb-run dbus-run-session xdotool import md5sum
shots_and_scratch

cat >"$work/inside.sh" <<'INSIDE'
set -euo pipefail
app=$1 tree=$2 work=$3 shots=$4 screen=$5 scale=$6 appearance=$7 driver=$8 name=$9
source "$HV_TEST_KEYRING"
unlock_test_keyring
source "$driver"
label="report fit end-to-end ($screen at scale $scale, $appearance)"
probe=$work/page.txt
log=$work/app.log
pid=
# The probe's positions are the window's logical pixels; xdotool works in the screen's.
screen() { echo "$((win_x + $1 * scale)) $((win_y + $2 * scale))"; }
# inside NAME X Y W H: the rectangle (screen pixels) lies within the screen.
inside() {
  local name=$1 x=$2 y=$3 w=$4 h=$5
  [ "$x" -ge 0 ] && [ "$y" -ge 0 ] && [ $((x + w)) -le "$screen_w" ] && [ $((y + h)) -le "$screen_h" ] ||
    fatal "$name ${w}x${h} at $x,$y leaves the ${screen_w}x${screen_h} screen"
  echo "$label: $name ${w}x${h} at $x,$y is inside the screen"
}
IFS=x read -r screen_w screen_h <<<"$screen"

shot=$shots/report-fit-$screen-x$scale-$appearance
conf=$XDG_CONFIG_HOME/Halvenmoor/Halvenmoor.conf
mkdir -p "$XDG_CONFIG_HOME/Halvenmoor"
printf '[General]\nappearance=%s\nupdatesLive=false\n' "$appearance" >"$conf"
xdotool mousemove 0 0
env HV_AUTOSCAN="$tree" HV_TRACE=1 HV_PAGE_PROBE="$probe" HV_COLLECTOR_EXPANDED=1 HV_DELETION_MODE=moveToTrash \
  QT_SCALE_FACTOR="$scale" QT_QPA_PLATFORM=xcb "$app" >"$log" 2>&1 &
pid=$!
wait_for 30 focus_is "$tree" || fatal "no report of $tree within 30 s"
win=$(xdotool search --onlyvisible --name '^Halvenmoor$' | head -1)
[ -n "$win" ] || fatal "no window"
wait_for 20 settled || fatal "the page did not settle"

# Gone from the disk since the scan: putting it in the bin is refused with a notice that names it.
aim "$tree/$name" || fatal "the pointer does not rest on the right-to-left folder's segment"
rm -rf "${tree:?}/$name"
xdotool windowfocus --sync "$win" key --clearmodifiers ctrl+Delete
# Read as soon as it shows: a notice goes after a while, and a shot of a large screen can take longer.
noticed() { notice=$(probe_lines notice) && [ -n "$notice" ]; }
wait_for 3 noticed || fatal "no notice"
import -window root "$shot-notice.png" || fatal "no screenshot"
fsi=$'\xe2\x81\xa8' pdi=$'\xe2\x81\xa9' # U+2068 FIRST STRONG ISOLATE, U+2069 POP DIRECTIONAL ISOLATE
grep -qF "“$fsi$name$pdi” can't be found" <<<"$notice" ||
  fatal "the notice does not name the folder isolated: $notice"
echo "$label: the notice names the right-to-left folder isolated"

for item in archive-with-a-long-name-v2.tar.gz beta gamma; do
  collect_by_keys "$tree/$item" || fatal "$item did not go into the Waste bin"
done
xdotool mousemove 0 0
wait_for 20 settled || fatal "the page did not settle with the bin's items"
[ "$(bin_items)" = 3 ] || fatal "the Waste bin holds $(bin_items) items, not 3"
[ "$(probe_lines binrow | wc -l)" = 3 ] || fatal "the bin's list does not show its three rows"

geometry=$(xdotool getwindowgeometry --shell "$win")
inside "the window" "$(sed -n 's/^X=//p' <<<"$geometry")" "$(sed -n 's/^Y=//p' <<<"$geometry")" \
  "$(sed -n 's/^WIDTH=//p' <<<"$geometry")" "$(sed -n 's/^HEIGHT=//p' <<<"$geometry")"
for kind in binbox emptybox; do
  read -r x y w h <<<"$(probe_lines "$kind" | head -1 | tr '\t' ' ')"
  [ -n "${h:-}" ] || fatal "the page shows no $kind"
  read -r sx sy <<<"$(screen "$x" "$y")"
  inside "$kind" "$sx" "$sy" $((w * scale)) $((h * scale))
done
import -window root "$shot.png" || fatal "no screenshot"

read -r ex ey <<<"$(probe_lines empty | head -1 | tr '\t' ' ')" || fatal "no Empty button"
click "$ex" "$ey"
emptied() { [ "$(bin_items)" = 0 ] && [ "$(probe_lines bin | head -1 | cut -f4)" = idle ]; }
wait_for 20 emptied || fatal "the Waste bin did not empty"
xdotool mousemove 0 0
wait_for 20 settled || true
import -window root "$shot-trash.png" || fatal "no screenshot"
caption=$(probe_lines bintext | cut -f2)
grep -qE "^You've moved .+ to the Trash\.$" <<<"$caption" || fatal "after a move to the Trash the bin says: $caption"
echo "$label: the bin says: $caption"
quit_app "$pid" || fatal "still running 10 s after Ctrl+Q"
! grep -q '^recoveredBytes=' "$conf" || fatal "what moved to the Trash was counted as recovered"
INSIDE

status=0
run=0
name='ארכיון 🎬 2560x1440'
for fit in 1280x800:1 1366x768:1 1280x720:1 2560x1440:2; do
  for appearance in dark light; do
    run=$((run + 1))
    tree=$work/$run/tree
    mkdir -p "$tree/alpha" "$tree/beta" "$tree/gamma" "$tree/$name"
    head -c 2500000 /dev/zero >"$tree/$name/clip.mov"
    head -c 3000000 /dev/zero >"$tree/archive-with-a-long-name-v2.tar.gz"
    head -c 2000000 /dev/zero >"$tree/alpha/a.bin"
    head -c 1500000 /dev/zero >"$tree/beta/b.bin"
    head -c 1000000 /dev/zero >"$tree/gamma/g.bin"
    head -c 500000 /dev/zero >"$tree/top.bin"
    tree=$(realpath "$tree")
    (
      private_home "$work/$run/home"
      export HV_TEST_SCREEN=${fit%%:*}
      in_session "$work/inside.sh" "$app" "$tree" "$work/$run" "$shots" "${fit%%:*}" "${fit##*:}" "$appearance" \
        "$here/../PageDriver.sh" "$name"
    ) || status=1
  done
done
[ "$status" = 0 ] && echo "report fit end-to-end: the window, the Waste bin and its Empty button fit every screen"
exit $status
