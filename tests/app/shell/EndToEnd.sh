#!/usr/bin/env bash
# The real app, end to end: starts Halvenmoor under a private X server and session bus with a private HOME and
# XDG folders, scans a generated folder through HV_AUTOSCAN, waits for the main window, checks the result and
# the launch record in the settings file, checks that a second launch leaves the first in charge, takes a
# screenshot, then quits with Ctrl+Q and expects a clean exit within 5 s.
# Usage: EndToEnd.sh <Halvenmoor binary> <screenshot folder>
set -euo pipefail
app=$(realpath "$1")
shots=$2
source "$(dirname "$0")/../AppSession.sh"
require_tools "end-to-end" xvfb-run dbus-run-session xdotool xwininfo import
shots_and_scratch
private_home "$work"

# A small tree to scan: a few folders and files of known sizes.
tree=$work/tree
mkdir -p "$tree/photos/2024" "$tree/music" "$tree/empty"
head -c 300000 /dev/zero >"$tree/photos/2024/a.raw"
head -c 120000 /dev/zero >"$tree/music/b.flac"
echo hello >"$tree/notes.txt"

cat >"$work/inside.sh" <<'INSIDE'
set -euo pipefail
app=$1 shots=$2 tree=$3 log=$4
keyring=
source "$HV_TEST_KEYRING"
source "$HV_TEST_SUPPORT/AppSession.sh"
unlock_test_keyring
HV_AUTOSCAN=$tree HV_TRACE=1 QT_QPA_PLATFORM=xcb "$app" >"$log" 2>&1 &
pid=$!
fail() { echo "end-to-end: $*"; echo "--- app output"; cat "$log"; kill "$pid" 2>/dev/null || true; exit 1; }
# The window is mapped within 20 s.
win=
for _ in $(seq 200); do
  win=$(xdotool search --onlyvisible --name '^Halvenmoor$' 2>/dev/null | head -1) && [ -n "$win" ] && break
  kill -0 "$pid" 2>/dev/null || fail "the app ended before its window showed"
  sleep 0.1
done
[ -n "$win" ] || fail "no window named Halvenmoor was mapped"
xwininfo -id "$win" | grep -q 'Map State: IsViewable' || fail "the window is not viewable"
# The scan: with scan orchestration and remembered scans (the default) the finished scan is saved into the
# private data folder; a build without scan orchestration says so in its log and adds the folder source
# only, which resizes the window for one more source.
scanned=
for _ in $(seq 200); do
  if [ -n "$(find "$XDG_DATA_HOME/Halvenmoor" -name '*.hvscan' 2>/dev/null | head -1)" ]; then scanned=saved; break; fi
  if grep -q "no scan orchestration in this build" "$log"; then scanned=pending; break; fi
  sleep 0.1
done
case $scanned in
  saved) echo "end-to-end: the scan finished and was saved" ;;
  pending) echo "end-to-end: no scan orchestration in this build; the folder was added as a source" ;;
  *) fail "the scan neither finished nor was handed on" ;;
esac
# The launch record lands in the private settings file once the keyring has answered (or after its 2 s wait).
settings=$XDG_CONFIG_HOME/Halvenmoor/Halvenmoor.conf
recorded=
for _ in $(seq 100); do
  grep -q '^installHistory=' "$settings" 2>/dev/null && { recorded=yes; break; }
  sleep 0.1
done
[ -n "$recorded" ] || fail "no launch record in $settings"
[ "$(stat -c %a "$settings")" = 600 ] || fail "$settings is not private"
if [ -n "$keyring" ] && command -v secret-tool >/dev/null; then
  copied=
  for _ in $(seq 50); do
    [ -n "$(secret-tool lookup server app.halvenmoor.install-history user record 2>/dev/null)" ] && { copied=yes; break; }
    sleep 0.1
  done
  [ -n "$copied" ] || fail "no copy of the launch record in the keyring"
fi
echo "end-to-end: the launch was recorded"
# A second launch hands over to the first and leaves at once; still one main window.
HV_TRACE=1 QT_QPA_PLATFORM=xcb timeout 10 "$app" >"$log.second" 2>&1 || fail "the second launch failed: $(cat "$log.second")"
[ "$(xdotool search --onlyvisible --name '^Halvenmoor$' | wc -l)" -eq 1 ] || fail "a second main window appeared"
sleep 1
import -window root "$shots/end-to-end.png" || fail "no screenshot"
quit_app "$pid" || fail "still running 10 s after Ctrl+Q"
wait "$pid" && status=0 || status=$?
[ "$status" -eq 0 ] || fail "exit status $status"
echo "end-to-end: window shown, screenshot taken, quit cleanly"
INSIDE
in_session "$work/inside.sh" "$app" "$shots" "$tree" "$work/app.log"
