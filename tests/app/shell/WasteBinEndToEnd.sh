#!/usr/bin/env bash
# What the app shows stays true, in the real app under Xvfb (a private X server, session bus and HOME), once
# emptying for good and once to the Trash: Halvenmoor scans a scratch folder (HV_AUTOSCAN makes it a
# favourite); a folder with content is added while it shows the report and must reach the chart; one item
# goes into the Waste bin by a drag and another by Ctrl+Delete; the bin is emptied and the disk checked; a
# file added meanwhile is put in the bin; Ctrl+Q quits at once; a relaunch opens the saved scan, and every
# figure the page shows (centre, legend rows, node count) must equal an independent walk of the folder
# (allocated bytes of its files, hard links once, folders' own blocks left out), with the bin's item back
# in the bin and the emptied items gone. Then two sibling folders swap names: the one now named alpha is
# collected and emptied, which must remove it alone and free what the disk lost, and a third launch must show
# the disk. After each step a click on a chart segment must open its folder.
# Each failed check is reported and the run goes on where it can; the script fails if any check failed.
# Usage: WasteBinEndToEnd.sh <Halvenmoor binary>
set -euo pipefail
app=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../AppSession.sh"
require_tools "waste bin end-to-end" xvfb-run dbus-run-session xdotool md5sum find awk
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cat >"$work/inside.sh" <<'INSIDE'
set -euo pipefail
app=$1 tree=$2 work=$3 mode=$4 driver=$5
source "$HV_TEST_KEYRING"
unlock_test_keyring
source "$driver"
probe=$work/page.txt
label="waste bin end-to-end ($mode)"
launch_env=(HV_COLLECTOR_EXPANDED=1 HV_DELETION_MODE="$mode")

# A click on alpha's segment opens alpha; a click on the centre goes back. The pointer comes in from outside
# the chart, so that the chart sees it arrive; a click that opened nothing is tried once more.
opens() {
  local x y cx cy try
  read -r x y <<<"$(segment_at "$tree/alpha" 1)" || return 1
  for try in 1 2; do
    hover 10 60
    click "$x" "$y"
    wait_for 3 focus_is "$tree/alpha" && break
    [ "$try" = 2 ] && return 1
  done
  wait_for 10 settled || return 1
  read -r cx cy <<<"$(probe_lines chart | head -1 | tr '\t' ' ')"
  click "$cx" "$cy"
  wait_for 5 focus_is "$tree" || return 1
  wait_for 10 settled
}
shown() { segment_at "$1" 1 >/dev/null; }
gone() { ! segment_at "$1" >/dev/null && ! legend_at "$1" >/dev/null; }
collect_by_drag() {
  local x y bx by
  read -r x y <<<"$(segment_at "$1" 1)" || return 1
  read -r bx by <<<"$(bin_at)"
  drag "$x" "$y" "$bx" "$by"
  wait_for 5 in_bin "$1"
}
bin_empty() { [ "$(bin_items)" = 0 ] && [ "$(probe_lines bin | head -1 | cut -f4)" = idle ]; }
trashed() { [ -e "$XDG_DATA_HOME/Trash/files/$1" ]; }

# The scratch folder is a favourite: listed again at the next launch, with its saved scan. The suggestion to
# share the app, which a second launch brings up as a popup that takes the next click and key, is turned off.
mkdir -p "$XDG_CONFIG_HOME/Halvenmoor"
printf '[General]\nfavoriteFolders=%s\nshareNudge.optedOut=true\n' "$tree" >>"$XDG_CONFIG_HOME/Halvenmoor/Halvenmoor.conf"
launch first HV_AUTOSCAN="$tree"
check "a chart segment opens after the scan" opens

# A folder with content, added while the report shows, reaches the chart's layout.
mkdir "$tree/new"
head -c 2000000 /dev/zero >"$tree/new/n.bin"
check "the new folder reaches the chart" wait_for 30 shown "$tree/new"
wait_for 10 settled || true
check "a chart segment opens after the live refresh" opens

check "beta goes into the Waste bin by a drag" collect_by_drag "$tree/beta"
wait_for 10 settled || true
check "a chart segment opens after the drag" opens
check "gamma goes into the Waste bin by Ctrl+Delete" collect_by_keys "$tree/gamma"
wait_for 10 settled || true
check "a chart segment opens after Ctrl+Delete" opens

read -r ex ey <<<"$(probe_lines empty | head -1 | tr '\t' ' ')" || fatal "no Empty button"
click "$ex" "$ey"
check "the Waste bin empties" wait_for 20 bin_empty
check "beta and gamma are gone from the disk" bash -c "[ ! -e '$tree/beta' ] && [ ! -e '$tree/gamma' ]"
if [ "$mode" = moveToTrash ]; then
  check "beta and gamma are in the Trash" bash -c "[ -e '$XDG_DATA_HOME/Trash/files/beta' ] && [ -e '$XDG_DATA_HOME/Trash/files/gamma' ]"
else
  check "nothing went to the Trash" bash -c "[ ! -e '$XDG_DATA_HOME/Trash/files/beta' ] && [ ! -e '$XDG_DATA_HOME/Trash/files/gamma' ]"
fi
wait_for 10 settled || true
check "a chart segment opens after the emptying" opens

# A file added now goes into the bin, and the app quits at once.
head -c 400000 /dev/zero >"$tree/late.bin"
check "late.bin reaches the chart" wait_for 30 shown "$tree/late.bin"
wait_for 10 settled || true
check "late.bin goes into the Waste bin by Ctrl+Delete" collect_by_keys "$tree/late.bin"
quit_app "$pid" || fatal "still running 10 s after Ctrl+Q"

# The saved scan, reopened, shows what an independent walk counts.
launch second HV_AUTOVIEW="$tree"
check "the report came from the saved scan" grep -q "HV load saved $tree" "$log"
late=$(walk_bytes "$tree/late.bin")
check "the centre shows the folder without the bin's item" \
  [ "$(probe_value centre)" = "$(($(walk_bytes "$tree") - late))" ]
check "the node count is the folder's" [ "$(probe_value nodes)" = "$(walk_nodes "$tree")" ]
rows_match() {
  local path bytes ok=0 count=0
  while IFS=$'\t' read -r _ path bytes _; do
    [ "$path" = - ] && continue
    count=$((count + 1))
    [ "$bytes" = "$(walk_bytes "$path")" ] || { echo "  legend row $path shows $bytes"; ok=1; }
  done < <(probe_lines legend)
  [ "$count" = 3 ] || { echo "  $count legend rows, not alpha, new and top.bin"; ok=1; }
  return $ok
}
check "every legend row shows its folder's or file's walk" rows_match
check "the emptied items did not come back" bash -c "! grep -q -e '$tree/beta' -e '$tree/gamma' '$probe'"
check "late.bin is back in the Waste bin" in_bin "$tree/late.bin"
check "no Waste-bin item was lost" bash -c "! grep -q 'no longer exist' '$log'"
check "a chart segment opens after the relaunch" opens

# Two sibling folders swap names while the report shows them: alpha must then show what alpha holds now, and
# emptying it removes that folder and nothing else, freeing exactly what the disk loses.
mkdir "$tree/delta"
head -c 1500000 /dev/zero >"$tree/delta/d.bin"
check "delta reaches the chart" wait_for 30 shown "$tree/delta"
wait_for 10 settled || true
mv "$tree/alpha" "$tree/.swap"
mv "$tree/delta" "$tree/alpha"
mv "$tree/.swap" "$tree/delta"
legend_bytes() { probe_lines legend | awk -F'\t' -v p="$1" '$2 == p { print $3; f = 1; exit } END { exit !f }'; }
follows_swap() { [ "$(legend_bytes "$tree/alpha")" = "$(walk_bytes "$tree/alpha")" ] &&
  [ "$(legend_bytes "$tree/delta")" = "$(walk_bytes "$tree/delta")" ]; }
check "alpha and delta show what they hold after the swap" wait_for 30 follows_swap
wait_for 10 settled || true
recovered() { sed -n 's/^recoveredBytes=//p' "$XDG_CONFIG_HOME/Halvenmoor/Halvenmoor.conf" | awk '{ v = $1 } END { printf "%.0f\n", v + 0 }'; }
recovered_before=$(recovered)
disk_before=$(walk_bytes "$tree")
delta_before=$(find "$tree/delta" -printf '%P %s\n' | sort | md5sum)
check "the swapped alpha goes into the Waste bin by Ctrl+Delete" collect_by_keys "$tree/alpha"
read -r ex ey <<<"$(probe_lines empty | head -1 | tr '\t' ' ')" || fatal "no Empty button"
click "$ex" "$ey"
bin_emptied() { [ "$(bin_items)" = 0 ] && [ "$(probe_lines bin | head -1 | cut -f4)" = idle ]; }
check "the Waste bin empties, late.bin with alpha" wait_for 20 bin_emptied
check "late.bin, collected before the relaunch, is gone from the disk" bash -c "[ ! -e '$tree/late.bin' ]"
check "alpha (formerly delta) is gone from the disk" bash -c "[ ! -e '$tree/alpha' ]"
check "delta (formerly alpha) is untouched" [ "$(find "$tree/delta" -printf '%P %s\n' | sort | md5sum)" = "$delta_before" ]
disk_lost=$((disk_before - $(walk_bytes "$tree")))
moved=$(probe_lines emptied | cut -f1)
quit_app "$pid" || fatal "still running 10 s after Ctrl+Q"
if [ "$mode" = moveToTrash ]; then
  # Still on the disk, in the Trash: what the panel says moved is what the folder lost; nothing was freed.
  check "the figure moved to the Trash is what the folder lost ($disk_lost bytes)" \
    [ "$moved" = "$disk_lost" ]
  check "what moved to the Trash is not counted as recovered" [ "$(recovered)" = "$recovered_before" ]
else
  check "the freed figure is what the disk lost ($disk_lost bytes)" [ "$(($(recovered) - recovered_before))" = "$disk_lost" ]
fi

# The scan saved after the emptying, reopened, is the disk's.
launch third HV_AUTOVIEW="$tree"
check "after the swap the centre shows the folder without the bin's item" \
  [ "$(probe_value centre)" = "$(($(walk_bytes "$tree") - $(walk_bytes "$tree/late.bin")))" ]
check "after the swap the node count is the folder's" [ "$(probe_value nodes)" = "$(walk_nodes "$tree")" ]
check "after the swap delta's legend row shows its walk" [ "$(legend_bytes "$tree/delta")" = "$(walk_bytes "$tree/delta")" ]
quit_app "$pid" || fatal "still running 10 s after Ctrl+Q"

[ "$failures" = 0 ] || { echo "waste bin end-to-end ($mode): $failures checks failed"; exit 1; }
echo "waste bin end-to-end ($mode): everything shown stayed true"
INSIDE

status=0
for mode in permanent moveToTrash; do
  tree=$work/$mode/tree
  mkdir -p "$tree/alpha" "$tree/beta" "$tree/gamma"
  head -c 3000000 /dev/zero >"$tree/alpha/a1.bin"
  ln "$tree/alpha/a1.bin" "$tree/alpha/a1-link.bin"
  head -c 700000 /dev/zero >"$tree/alpha/a2.bin"
  head -c 1500000 /dev/zero >"$tree/beta/b.bin"
  head -c 1000000 /dev/zero >"$tree/gamma/g.bin"
  head -c 500000 /dev/zero >"$tree/top.bin"
  tree=$(realpath "$tree")
  (
    private_home "$work/$mode/home"
    in_session "$work/inside.sh" "$app" "$tree" "$work/$mode" "$mode" "$here/../PageDriver.sh"
  ) || status=1
done
exit $status
