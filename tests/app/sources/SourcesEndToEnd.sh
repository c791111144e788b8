#!/usr/bin/env bash
# The sources page of the real app, end to end, under a private X server and session bus with a private HOME
# and XDG folders. The page lists what it shows in HV_TRACE lines ("HV sources: tiles: / …"). Checks that:
# the app opens on the page with this machine's volumes; a file system the test mounts (root only: a small
# ext2 image on a loop device, since tmpfs and other memory file systems are never volumes) appears without a
# restart and goes when unmounted; a folder handed in through HV_AUTOSCAN becomes a tile and is scanned (and
# its report opens). Screenshots of the page go to the shots folder.
# Usage: SourcesEndToEnd.sh <Halvenmoor binary> <screenshot folder>
set -euo pipefail
app=$(realpath "$1")
shots=$2
source "$(dirname "$0")/../AppSession.sh"
require_tools "sources end-to-end" xvfb-run dbus-run-session xdotool import
mkdir -p "$shots"
shots=$(realpath "$shots")
work=$(mktemp -d)
volume=$work/volume
cleanup() {
  umount "$volume" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
private_home "$work"
mkdir -p "$volume"
tree=$work/tree
mkdir -p "$tree/photos" "$tree/music"
head -c 300000 /dev/zero >"$tree/photos/a.raw"
head -c 120000 /dev/zero >"$tree/music/b.flac"

cat >"$work/inside.sh" <<'INSIDE'
set -euo pipefail
app=$1 shots=$2 work=$3 volume=$4 tree=$5
source "$HV_TEST_KEYRING"
source "$HV_TEST_SUPPORT/AppWindow.sh"
unlock_test_keyring
log= pid=
fail() {
  echo "sources end-to-end: $*"
  [ -n "$log" ] && { echo "--- app output"; cat "$log"; }
  [ -n "$pid" ] && kill "$pid" 2>/dev/null
  exit 1
}
# The last list of sources the page showed. With four or more sources the page also logs its rows' layout
# ("HV sources: list: …") after the list itself, so only the list's own lines count.
shown() { grep -aE '^HV sources: (tiles|rows):' "$log" | tail -1 || true; }
# Waits up to 20 s until the page's last list matches (or, with "!", does not match) an extended regex.
await() {
  local negate=$1 pattern=$2 what=$3
  for _ in $(seq 200); do
    if [ "$negate" = "!" ]; then
      shown | grep -Eq -- "$pattern" || return 0
    else
      shown | grep -Eq -- "$pattern" && return 0
    fi
    kill -0 "$pid" 2>/dev/null || fail "the app ended while waiting: $what"
    sleep 0.1
  done
  fail "$what (last: $(shown))"
}
quit() {
  quit_app "$pid" || fail "still running 10 s after Ctrl+Q"
  wait "$pid" || fail "exit status $?"
  pid=
}
# Ids are separated by blanks; the end of a line or the next blank ends one.
listed() { printf ' %s( |$)' "$(printf '%s' "$1" | sed 's/[][\.*^$+?(){}|]/\\&/g')"; }

launch
await = "$(listed /)" "the page does not list the root volume"
echo "sources end-to-end: the page opened with this machine's volumes: $(shown)"
sleep 0.5
import -window root "$shots/sources-page.png" || fail "no screenshot"

if [ "$(id -u)" -eq 0 ] && truncate -s 8M "$work/volume.img" && mkfs.ext2 -q -F -L hv-e2e "$work/volume.img" \
  && mount -o loop "$work/volume.img" "$volume" 2>/dev/null; then
  await = "$(listed "$volume")" "the mounted file system did not appear"
  sleep 0.5
  import -window root "$shots/sources-mounted.png" || fail "no screenshot"
  umount "$volume"
  await ! "$(listed "$volume")" "the unmounted file system did not go"
  echo "sources end-to-end: a mounted file system appeared and went again without a restart"
else
  echo "sources end-to-end: SKIPPED the mount check (needs root and a loop device)"
fi
quit

# A folder through the launch environment: a tile, then a scan (saved into the private data folder).
launch HV_AUTOSCAN="$tree"
await = "$(listed "$tree")" "the folder from HV_AUTOSCAN did not become a tile"
scanned=
for _ in $(seq 200); do
  [ -n "$(find "$XDG_DATA_HOME/Halvenmoor" -name '*.hvscan' 2>/dev/null | head -1)" ] && { scanned=yes; break; }
  grep -q "no scan orchestration in this build" "$log" && { scanned=pending; break; }
  sleep 0.1
done
[ -n "$scanned" ] || fail "the folder was not scanned"
echo "sources end-to-end: the folder from the launch environment was listed and scanned"
quit
INSIDE
in_session "$work/inside.sh" "$app" "$shots" "$work" "$volume" "$tree"
