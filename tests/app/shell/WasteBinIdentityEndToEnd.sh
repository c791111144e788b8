#!/usr/bin/env bash
# Emptying the Waste bin removes only the objects the user collected, in the real app under Xvfb (a private X
# server, session bus and HOME), once emptying for good and once to the Trash. Items are collected, the disk
# changes under them, and the bin is emptied:
# - sub2/g.bin, whose folder then becomes a link to another folder holding a hard link of g.bin (live updates
#   off, so that the emptying itself meets the link): nothing is removed and nothing outside the scanned
#   folder reaches the Trash;
# - a1.bin, with another link outside the scanned folder, and p.bin: removed for good, a1.bin frees nothing;
# - photos, which grew new files after it was collected: for good, only the files seen go and a notice says
#   what was left; to the Trash, the folder goes whole;
# - rep.bin and folder d, deleted and made again, with live updates off and on: the new ones stay (the app may
#   also drop them from the bin as new objects).
# After each emptying for good the freed figure (the growth of recoveredBytes) must equal what an independent
# walk lost: allocated bytes of everything but folders (whose own blocks are in no figure), hard links once,
# of the scanned folder and the outside folder; after a move to the Trash nothing counts as freed, and the
# figure the panel says moved must equal what the scanned folder lost.
# Each failed check is reported and the run goes on where it can; the script fails if any check failed.
# Usage: WasteBinIdentityEndToEnd.sh <Halvenmoor binary>
set -euo pipefail
app=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../AppSession.sh"
require_tools "waste bin identity end-to-end" xvfb-run dbus-run-session xdotool md5sum find awk
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cat >"$work/inside.sh" <<'INSIDE'
set -euo pipefail
app=$1 tree=$2 out=$3 work=$4 mode=$5 driver=$6
source "$HV_TEST_KEYRING"
unlock_test_keyring
source "$driver"
probe=$work/page.txt
label="waste bin identity end-to-end ($mode)"
launch_env=(HV_COLLECTOR_EXPANDED=1 HV_DELETION_MODE="$mode")
conf=$XDG_CONFIG_HOME/Halvenmoor/Halvenmoor.conf
trash=$XDG_DATA_HOME/Trash

# What the disk holds where an emptying can free space: a removal for good may free the last link of a file
# that has others outside the scanned folder; a move to the Trash takes from the scanned folder only.
disk() {
  local where=("$tree")
  [ "$mode" = permanent ] && where+=("$out")
  { find "${where[@]}" ! -type d -printf '%D:%i %b\n' 2>/dev/null || true; } | sort -u -k1,1 |
    awk '{ s += $2 * 512 } END { print s + 0 }'
}
recovered() { sed -n 's/^recoveredBytes=//p' "$conf" | awk '{ v = $1 } END { printf "%.0f\n", v + 0 }'; }
phase_is() { [ "$(probe_lines bin | head -1 | cut -f4)" = "$1" ]; }
refreshes() { grep -c 'HV live: refreshed' "$log" || true; }
refreshed_since() { [ "$(refreshes)" -gt "$1" ]; }
exists() { local path; for path; do [ -e "$path" ] || { echo "  $path is missing"; return 1; }; done; }
absent() { local path; for path; do [ ! -e "$path" ] || { echo "  $path is still there"; return 1; }; done; }
same_md5() { [ -f "$1" ] && [ "$(md5sum <"$1")" = "$2" ] || { echo "  $1 is not the file written last"; return 1; }; }
# trashed NAME…: each top-level item NAME is in the Trash, with the record that puts it back.
trashed() {
  local name
  for name; do
    [ -e "$trash/files/$name" ] && grep -qx "Path=$tree/$name" "$trash/info/$name.trashinfo" 2>/dev/null ||
      { echo "  $name is not in the Trash"; return 1; }
  done
}
trash_records_inside() { ! grep -rh '^Path=' "$trash/info" 2>/dev/null | grep -v "^Path=$tree/"; }

# empty CASE: empties the bin (when the app kept anything in it) and checks that the freed figure is what the
# disk lost. Sets `notice` to the notice the end of the emptying put up, which lasts only seconds.
empty() {
  local disk_before recovered_before ex ey moved=0
  wait_for 10 settled || true
  disk_before=$(disk)
  recovered_before=$(recovered)
  notice=
  if [ "$(bin_items)" != 0 ]; then
    read -r ex ey <<<"$(probe_lines empty | head -1 | tr '\t' ' ')" || fatal "no Empty button"
    click "$ex" "$ey"
    check "$1: the emptying starts" wait_for 5 phase_is emptying
    check "$1: the emptying ends" wait_for 30 phase_is idle
    notice=$(probe_lines notice)
    moved=$(probe_lines emptied | cut -f1)
  fi
  local lost=$((disk_before - $(disk))) freed=$(($(recovered) - recovered_before))
  if [ "$mode" = permanent ]; then
    check "$1: the freed figure ($freed bytes) is what the disk lost ($lost bytes)" [ "$freed" = "$lost" ]
  else
    # Still on the disk, in the Trash: nothing was freed, and the figure moved is what the folder lost.
    check "$1: nothing moved to the Trash counts as freed ($freed bytes)" [ "$freed" = 0 ]
    check "$1: the figure moved to the Trash (${moved:-no} bytes) is what the folder lost ($lost bytes)" \
      [ "${moved:-0}" = "$lost" ]
  fi
  wait_for 10 settled || true
}

# made_again LIVE: rep.bin and d are deleted and made again after collecting: the new ones were never seen.
# With live updates on, the refresh may take them out of the bin first; with them off, the emptying meets them.
made_again() {
  local before rep_md5 x_md5
  check "rep.bin goes into the Waste bin ($1)" collect_by_keys "$tree/rep.bin"
  wait_for 10 settled || true
  check "d goes into the Waste bin ($1)" collect_by_keys "$tree/d"
  before=$(refreshes)
  rm "$tree/rep.bin"
  head -c 2500000 /dev/urandom >"$tree/rep.bin"
  rm -rf "$tree/d"
  mkdir "$tree/d"
  head -c 700000 /dev/urandom >"$tree/d/x.bin"
  rep_md5=$(md5sum <"$tree/rep.bin")
  x_md5=$(md5sum <"$tree/d/x.bin")
  [ "$1" = "live updates off" ] || wait_for 30 refreshed_since "$before" || true
  empty "made again ($1)"
  check "the new rep.bin stays ($1)" same_md5 "$tree/rep.bin" "$rep_md5"
  check "the new d/x.bin stays ($1)" same_md5 "$tree/d/x.bin" "$x_md5"
}

mkdir -p "$XDG_CONFIG_HOME/Halvenmoor"
printf '[General]\nfavoriteFolders=%s\nshareNudge.optedOut=true\nupdatesLive=false\n' "$tree" >>"$conf"
launch still HV_AUTOSCAN="$tree"

# The folder on the way becomes a link: g.bin's path leads to a hard link of it outside the scanned folder.
check "sub2/g.bin goes into the Waste bin" collect_by_keys "$tree/sub2/g.bin" 2
mv "$tree/sub2" "$out/sub2.old"
mkdir "$out/o2"
ln "$out/sub2.old/g.bin" "$out/o2/g.bin"
ln -s "$out/o2" "$tree/sub2"
empty "parent replaced by a link"
check "both links of g.bin are still there" exists "$out/o2/g.bin" "$out/sub2.old/g.bin"
check "no Trash record names a path outside the scanned folder" trash_records_inside
made_again "live updates off"
quit_app "$pid" || fatal "still running 10 s after Ctrl+Q"

sed -i 's/^updatesLive=false$/updatesLive=true/' "$conf"
launch live HV_AUTOSCAN="$tree"

# a1.bin has another link outside: removed for good, it frees nothing, and p.bin its allocation.
check "a1.bin goes into the Waste bin" collect_by_keys "$tree/a1.bin"
wait_for 10 settled || true
check "p.bin goes into the Waste bin" collect_by_keys "$tree/p.bin"
link_md5=$(md5sum <"$out/a1.link")
empty "file with another link"
check "a1.bin and p.bin are gone from the scanned folder" absent "$tree/a1.bin" "$tree/p.bin"
check "the outside link of a1.bin is untouched" same_md5 "$out/a1.link" "$link_md5"
if [ "$mode" = moveToTrash ]; then
  check "a1.bin and p.bin are in the Trash" trashed a1.bin p.bin
fi

# Files added to photos after it was collected were never seen: for good they stay, with their folders.
check "photos goes into the Waste bin" collect_by_keys "$tree/photos"
before=$(refreshes)
head -c 2300000 /dev/urandom >"$tree/photos/new1.bin"
mkdir "$tree/photos/later"
head -c 2400000 /dev/urandom >"$tree/photos/later/new2.bin"
wait_for 30 refreshed_since "$before" || true
empty "folder that grew"
if [ "$mode" = permanent ]; then
  check "a notice says the new entries were left in place ($notice)" \
    grep -q "in “.photos.” may have changed since the scan read them and were left in place" <<<"$notice"
  check "the files collected with photos are gone" absent "$tree"/photos/p{1,2,3}.bin
  check "the new files stay" exists "$tree/photos/new1.bin" "$tree/photos/later/new2.bin"
else
  check "photos is gone from the scanned folder" absent "$tree/photos"
  check "photos is in the Trash" trashed photos
  check "the new files went with it" exists "$trash"/files/photos/{p1.bin,new1.bin,later/new2.bin}
fi

made_again "live updates on"
check "no Trash record names a path outside the scanned folder, after all" trash_records_inside
quit_app "$pid" || fatal "still running 10 s after Ctrl+Q"

[ "$failures" = 0 ] || { echo "$label: $failures checks failed"; exit 1; }
echo "$label: only what was collected went"
INSIDE

status=0
for mode in permanent moveToTrash; do
  tree=$work/$mode/tree out=$work/$mode/out
  mkdir -p "$tree/d" "$tree/photos" "$tree/sub2" "$out"
  while read -r bytes name; do head -c "$bytes" /dev/urandom >"$tree/$name"; done <<'FILES'
2000000 rep.bin
500000 d/f.bin
600000 photos/p1.bin
500000 photos/p2.bin
500000 photos/p3.bin
1500000 sub2/g.bin
3000000 a1.bin
1000000 p.bin
FILES
  ln "$tree/a1.bin" "$out/a1.link"
  tree=$(realpath "$tree") out=$(realpath "$out")
  (
    private_home "$work/$mode/home"
    in_session "$work/inside.sh" "$app" "$tree" "$out" "$work/$mode" "$mode" "$here/../PageDriver.sh"
  ) || status=1
done
exit $status
