#!/usr/bin/env bash
# Nothing at the settings lock file's name holds the real app's launch: with a pipe, a link to one, a link to
# nothing, a folder, a link to /dev/zero, a socket, a lock its owner may not read, or a lock another machine
# left at ~/.config/Halvenmoor/Halvenmoor.conf.lock (QLockFile waits for each from 30 s to for good), or with a
# settings file of a GiB (QSettings would read it whole on the main thread), the window
# shows within 2 s of a launch with nothing in the way, the app logs what it set aside, writes its launch
# record and quits cleanly. Run as root, and, when run as root, again as another user (uid 65534) for whom what
# root put there is someone else's. Each case has a private HOME and XDG folders; one private X server and
# session bus per user. Prints each launch's time to the window.
# Usage: SettingsLockEndToEnd.sh <Halvenmoor binary>
set -euo pipefail
app=$(realpath "$1")
source "$(dirname "$0")/../AppSession.sh"
require_tools "settings lock end-to-end" xvfb-run dbus-run-session xdotool python3 setpriv
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"

cases="nothing pipe link-to-pipe link-to-nothing folder link-to-dev-zero socket unreadable other-host huge-settings"

# place CASE LOCK: puts CASE where the lock goes.
place() {
  local lock=$1 case=$2
  case $case in
    nothing) ;;
    pipe) mkfifo "$lock" ;;
    link-to-pipe) mkfifo "$lock.pipe" && ln -s "$lock.pipe" "$lock" ;;
    link-to-nothing) ln -s "$lock.missing" "$lock" ;;
    folder) mkdir "$lock" && echo kept >"$lock/kept" ;;
    link-to-dev-zero) ln -s /dev/zero "$lock" ;;
    socket) python3 -c 'import socket, sys; socket.socket(socket.AF_UNIX).bind(sys.argv[1])' "$lock" ;;
    unreadable) echo 1 >"$lock" && chmod 000 "$lock" ;;
    other-host) printf '4242\nHalvenmoor\nelsewhere.invalid\n' >"$lock" ;;
    huge-settings) truncate -s 1G "${lock%.lock}" ;;
  esac
}

cat >"$work/inside.sh" <<'INSIDE'
set -euo pipefail
app=$1 base=$2 who=$3
shift 3
source "$HV_TEST_SUPPORT/AppWindow.sh"
log= pid= win=
fail() {
  echo "settings lock end-to-end ($who, $case): $*" >&2
  [ -n "$log" ] && { echo "--- app output"; tail -20 "$log"; } >&2
  [ -n "$pid" ] && kill "$pid" 2>/dev/null
  exit 1
}
clean=
for case in "$@"; do
  home=$base/$case
  work=$home
  conf=$home/config/Halvenmoor/Halvenmoor.conf
  start=$(date +%s%N)
  launch HOME="$home/home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" \
    XDG_CACHE_HOME="$home/cache" XDG_RUNTIME_DIR="$home/runtime"
  took=$((($(date +%s%N) - start) / 1000000))
  [ -n "$clean" ] || clean=$took
  echo "settings lock end-to-end ($who): $case: window after $took ms"
  [ "$took" -le $((clean + 2000)) ] || fail "the window came $took ms after the launch ($clean ms with nothing in the way)"
  for _ in $(seq 100); do
    grep -q '^installHistory=' "$conf" 2>/dev/null && break
    sleep 0.1
  done
  grep -q '^installHistory=' "$conf" 2>/dev/null || fail "no launch record in the settings"
  if [ "$case" = huge-settings ]; then
    grep -q 'set aside what stood where the settings file goes' "$log" || fail "nothing set aside was logged"
    [ "$(stat -c %s "$conf")" -lt 65536 ] || fail "the settings file is as large as before"
  elif [ "$case" != nothing ]; then
    grep -q 'set aside what stood where the settings lock file goes' "$log" || fail "nothing set aside was logged"
  fi
  # What was put there is gone (the app's own lock may stand there for the moment of a write).
  lock=$conf.lock
  if [ -L "$lock" ] || [ -p "$lock" ] || [ -d "$lock" ] || [ -S "$lock" ] || grep -qs elsewhere.invalid "$lock" ||
    { [ -e "$lock" ] && [ "$(stat -c %a "$lock")" = 0 ]; }; then
    fail "what was put at the lock's name stays"
  fi
  if [ "$case" = folder ]; then
    [ "$(cat "$conf.lock.set-aside-1/kept")" = kept ] || fail "the folder's contents went"
  fi
  quit_app "$pid" || fail "still running 10 s after Ctrl+Q"
  wait "$pid" && status=0 || status=$?
  [ "$status" -eq 0 ] || fail "exit status $status"
  pid=
done
INSIDE

users=(root)
[ "$(id -u)" -eq 0 ] && users+=(other)
for who in "${users[@]}"; do
  base=$work/$who
  for case in $cases; do
    home=$base/$case
    mkdir -p "$home/home" "$home/config/Halvenmoor" "$home/data" "$home/cache" "$home/runtime"
    chmod 700 "$home/runtime" "$home/config/Halvenmoor"
    [ "$who" = other ] && chown -R 65534:65534 "$home"
    place "$home/config/Halvenmoor/Halvenmoor.conf.lock" "$case"
  done
  # The session's own HOME and XDG folders (the keyring the bus starts keeps its files there).
  mkdir -p "$base/session"
  if [ "$who" = other ]; then
    chown -R 65534:65534 "$base" "$base/session"
    # Its own X server and bus as that user, with a temporary folder it may write in.
    setpriv --reuid=65534 --regid=65534 --clear-groups env TMPDIR="$base" bash -c \
      "source '$(dirname "$(realpath "$0")")/../AppSession.sh'; private_home '$base/session'; in_session \"\$@\"" \
      in_session "$work/inside.sh" "$app" "$base" "$who" $cases
  else
    (private_home "$base/session" && in_session "$work/inside.sh" "$app" "$base" "$who" $cases)
  fi
done
