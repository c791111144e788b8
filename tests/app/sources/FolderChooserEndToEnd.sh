#!/usr/bin/env bash
# The folder chooser of the real app, end to end, under a private X server and session bus with a private HOME
# and XDG folders: Ctrl+O opens it on the folder the app was started in; the full path of a subfolder of it is
# typed at once, as fast as xdotool types, and Return pressed; the folder scanned must be the one typed, never
# the one the chooser shows. Four rounds, each in a new launch, so that every round types right after the
# chooser opens. A last round types a folder whose name begins others' ("typed", beside "typed1" …), so that
# the completion list is up, and clicks "Scan" once: that one click must scan the folder typed.
# Usage: FolderChooserEndToEnd.sh <Halvenmoor binary>
set -euo pipefail
app=$(realpath "$1")
source "$(dirname "$0")/../AppSession.sh"
require_tools "folder chooser end-to-end" xvfb-run dbus-run-session xdotool
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
private_home "$work"
start=$work/start
for i in 1 2 3 4; do
  mkdir -p "$start/typed$i/inner"
  head -c 20000 /dev/zero >"$start/typed$i/inner/f.bin"
done
mkdir -p "$start/other" "$start/typed"

cat >"$work/inside.sh" <<'INSIDE'
set -euo pipefail
app=$1 work=$2 start=$3
source "$HV_TEST_KEYRING"
source "$HV_TEST_SUPPORT/AppWindow.sh"
unlock_test_keyring
log= pid=
fail() {
  echo "folder chooser end-to-end: $*"
  [ -n "$log" ] && { echo "--- app output"; tail -n 40 "$log"; }
  [ -n "$pid" ] && kill "$pid" 2>/dev/null
  exit 1
}
# The last list of sources the page showed; with four or more sources the page also logs a "list:" line
# after the list itself, so only the list's own lines count.
shown() { grep -aE '^HV sources: (tiles|rows):' "$log" | tail -1 || true; }
# Ctrl+O in the main window; prints the chooser's window.
open_chooser() {
  xdotool windowfocus --sync "$win" key --clearmodifiers ctrl+o
  visible_window '^Choose a folder to scan$'
}
quit() {
  quit_app "$pid" || fail "still running 10 s after Ctrl+Q"
  wait "$pid" || true
  pid=
}

cd "$start"
failures=0
for i in 1 2 3 4; do
  launch
  dialog=$(open_chooser) || fail "no chooser within 10 s of Ctrl+O"
  # At once: what a person who pastes a path does.
  xdotool windowfocus --sync "$dialog" type --clearmodifiers --delay 8 "$start/typed$i"
  xdotool key --clearmodifiers Return
  got=
  for _ in $(seq 100); do
    got=$(shown)
    if grep -Fq " $start/typed$i" <<<"$got"; then break; fi
    # The chooser's own folder as a source: the wrong one.
    if grep -Eq " $start( |$)" <<<"$got"; then break; fi
    sleep 0.1
  done
  if grep -Fq " $start/typed$i" <<<"$got"; then
    echo "folder chooser end-to-end: round $i: the typed folder was scanned"
  else
    echo "folder chooser end-to-end: FAILED round $i: typed $start/typed$i, the page shows: $got"
    failures=$((failures + 1))
  fi
  # A chooser still up (Return not taken) is closed first.
  for extra in $(xdotool search --onlyvisible --name '^Choose a folder to scan$' 2>/dev/null); do
    xdotool windowfocus --sync "$extra" key --clearmodifiers Escape 2>/dev/null || true
  done
  quit
  # The next launch starts as the first did: no saved scans, no remembered folders.
  rm -rf "$XDG_DATA_HOME/Halvenmoor" "$XDG_CONFIG_HOME/Halvenmoor" "$XDG_CONFIG_HOME/QtProject.conf"
done
[ "$failures" -eq 0 ] || fail "$failures of 4 rounds scanned another folder than the one typed"

# One click on Scan while the completion list is up.
launch
dialog=$(open_chooser) || fail "no chooser within 10 s of Ctrl+O"
xdotool windowfocus --sync "$dialog" type --clearmodifiers --delay 30 "$start/typed"
listed=
for _ in $(seq 50); do
  # The main window, the chooser and the completion list.
  [ "$(xdotool search --onlyvisible --pid "$pid" "" 2>/dev/null | wc -l)" -ge 3 ] && listed=1 && break
  sleep 0.1
done
[ -n "$listed" ] || fail "no completion list after typing $start/typed"
accept=$(grep -a 'HV chooser: accept button' "$log" | tail -1 | sed 's/.*accept button //')
IFS=, read -r ax ay aw ah <<<"$accept"
[ -n "${ah:-}" ] || fail "the chooser did not say where its Scan button is"
xdotool mousemove "$((ax + aw / 2))" "$((ay + ah / 2))" sleep 0.2 click 1
got=
for _ in $(seq 100); do
  got=$(shown)
  grep -Eq " $start/typed( |$)" <<<"$got" && break
  sleep 0.1
done
grep -Eq " $start/typed( |$)" <<<"$got" || fail "one click on Scan with the completion list up scanned nothing; the page shows: $got"
echo "folder chooser end-to-end: one click on Scan with the completion list up scanned the folder typed"
quit
INSIDE
in_session "$work/inside.sh" "$app" "$work" "$start"
