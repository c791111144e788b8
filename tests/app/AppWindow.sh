# Sourced inside a private session (AppSession.sh's in_session) by the scripts that start the real app. Uses
# the script's "$app", "$work" and its fail function.
source "$(dirname "${BASH_SOURCE[0]}")/AppSession.sh"

# launch NAME=value…: starts the app with that environment (and HV_TRACE), its output in a new "$log" under
# "$work", and waits up to 20 s for its main window ("$win"); "$pid" is the app's.
launch() {
  log=$work/app-$RANDOM.log
  env "$@" HV_TRACE=1 QT_QPA_PLATFORM=xcb "$app" >"$log" 2>&1 &
  pid=$!
  win=
  for _ in $(seq 200); do
    win=$(xdotool search --onlyvisible --name '^Halvenmoor$' 2>/dev/null | head -1) && [ -n "$win" ] && break
    kill -0 "$pid" 2>/dev/null || fail "the app ended before its window showed"
    sleep 0.1
  done
  [ -n "$win" ] || fail "no window named Halvenmoor was mapped"
}
