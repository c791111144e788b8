#!/usr/bin/env bash
# The folder chooser of the real app, end to end, under a private X server and session bus with a private HOME
# and XDG folders: Ctrl+O opens it on the folder the app was started in; the full path of a subfolder of it is
# typed at once, as fast as xdotool types, and Return pressed; the folder scanned must be the one typed, never
# the one the chooser shows. Four rounds, each in a new launch, so that every round types right after the
# chooser opens.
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
mkdir -p "$start/other"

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
quit() {
  xdotool windowfocus --sync "$win" key --clearmodifiers ctrl+q 2>/dev/null || true
  for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$pid" 2>/dev/null && fail "still running 5 s after Ctrl+Q"
  wait "$pid" || true
  pid=
}

cd "$start"
failures=0
for i in 1 2 3 4; do
  launch
  xdotool windowfocus --sync "$win" key --clearmodifiers ctrl+o
  dialog=
  for _ in $(seq 100); do
    dialog=$(xdotool search --onlyvisible --name '^Choose a folder to scan$' 2>/dev/null | head -1) && [ -n "$dialog" ] && break
    sleep 0.1
  done
  [ -n "$dialog" ] || fail "no chooser within 10 s of Ctrl+O"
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
INSIDE
in_session "$work/inside.sh" "$app" "$work" "$start"
