# Sourced by the scripts that run the real app under a private X server and session bus.

# require_tools LABEL TOOL…: ends the script with a hint when a tool is missing.
require_tools() {
  local label=$1 tool
  shift
  for tool in "$@"; do
    command -v "$tool" >/dev/null || { echo "$label: $tool missing (scripts/install-deps installs it)"; exit 1; }
  done
}

# shots_and_scratch: makes the folder "$shots" (a real path from then on) and a scratch folder "$work" that
# goes when the script ends.
shots_and_scratch() {
  mkdir -p "$shots"
  shots=$(realpath "$shots")
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
}

# require_reader LABEL: ends the script as skipped (77) where the AT-SPI bus or its Python bindings are not
# installed; sets "$launcher", the bus's launcher.
require_reader() {
  launcher=/usr/libexec/at-spi-bus-launcher
  if [ ! -x "$launcher" ] || ! /usr/bin/python3 -c 'import pyatspi' 2>/dev/null; then
    echo "$1: skipped, no AT-SPI bus or python3-pyatspi"
    exit 77
  fi
}

# private_home DIR: exports a HOME and XDG folders of its own under DIR, so that the app reads and writes
# nothing of the user's.
private_home() {
  export HOME=$1/home XDG_CONFIG_HOME=$1/config XDG_DATA_HOME=$1/data XDG_CACHE_HOME=$1/cache
  export XDG_RUNTIME_DIR=$1/runtime
  mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
  chmod 700 "$XDG_RUNTIME_DIR"
}

# in_session SCRIPT ARG…: runs SCRIPT under a private X server and session bus; it can source
# "$HV_TEST_KEYRING" for a keyring of its own and the other helpers in "$HV_TEST_SUPPORT" (this folder).
# The screen is 1440x900 unless HV_TEST_SCREEN gives another WIDTHxHEIGHT.
in_session() {
  local support
  support=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
  # The search for a free display starts at a random number: two scripts that ctest starts together would
  # otherwise both take the first free one, and one of them finds no X server. -noreset: by default the
  # server resets when its last client leaves, and drops a client that connects meanwhile, such as an app
  # started again right after the one before quit.
  HV_TEST_SUPPORT=$support HV_TEST_KEYRING=$support/TestKeyring.sh \
    xvfb-run -a -n "$((100 + RANDOM % 30000))" -s "-screen 0 ${HV_TEST_SCREEN:-1440x900}x24 -noreset" \
    dbus-run-session -- bash "$@"
}

# visible_window TITLE [SECONDS]: prints the id of a visible window whose name matches the regular expression
# TITLE, waiting up to SECONDS (10) for one to show; fails when none does.
visible_window() {
  local title=$1 limit=${2:-10} id i
  for ((i = 0; i < limit * 10; i++)); do
    id=$(xdotool search --onlyvisible --name "$title" 2>/dev/null | head -1) || true
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.1
  done
  return 1
}

# quit_app PID [WINDOW]: Ctrl+Q in WINDOW (the main window "$win" by default). A prompt that comes up, a quit
# warning (a scan still running, items in the Waste bin) or a save still running, is answered with its default
# button, "Quit Anyway": a script quits whatever moment it has reached. Fails when the app is still running
# 10 s later; the caller reads the exit status.
quit_app() {
  local pid=$1 target=${2:-$win} dialog i
  xdotool windowfocus --sync "$target" key --clearmodifiers ctrl+q 2>/dev/null || true
  for ((i = 1; i <= 100; i++)); do
    kill -0 "$pid" 2>/dev/null || return 0
    # A prompt is a window of its own: every other visible window of the app gets the key.
    if ((i % 10 == 0)); then
      for dialog in $(xdotool search --onlyvisible --pid "$pid" "" 2>/dev/null); do
        [ "$dialog" = "$win" ] || [ "$dialog" = "$target" ] ||
          xdotool windowfocus --sync "$dialog" key --clearmodifiers Return 2>/dev/null || true
      done
    fi
    sleep 0.1
  done
  return 1
}

# The small tree the keyboard scripts walk (alpha holds two folders, beta and gamma one file each, a file on
# top; sizes far apart, so the chart's order is fixed). Prints its real path.
keyboard_tree() {
  local tree=$1
  mkdir -p "$tree/alpha/inner" "$tree/alpha/small" "$tree/beta" "$tree/gamma"
  head -c 3000000 /dev/zero >"$tree/alpha/inner/i.bin"
  head -c 500000 /dev/zero >"$tree/alpha/small/s.bin"
  head -c 2000000 /dev/zero >"$tree/beta/b.bin"
  head -c 1000000 /dev/zero >"$tree/gamma/g.bin"
  head -c 300000 /dev/zero >"$tree/top.bin"
  realpath "$tree"
}

# keyboard_runs "SCREEN:SCALE:APPEARANCE…" INSIDE APP WORK SHOTS ARG…: runs the script INSIDE once per screen, each
# in a session of its own with that screen, a private HOME and a fresh keyboard_tree; INSIDE gets APP, the tree,
# the run's folder, SHOTS, the screen, scale and appearance, then ARG…. Fails when any run failed.
keyboard_runs() {
  local screens=$1 inside=$2 app=$3 work=$4 shots=$5 one screen scale appearance tree run=0 status=0
  shift 5
  for one in $screens; do
    IFS=: read -r screen scale appearance <<<"$one"
    run=$((run + 1))
    tree=$(keyboard_tree "$work/$run/tree")
    (
      private_home "$work/$run/home"
      export HV_TEST_SCREEN=$screen
      in_session "$inside" "$app" "$tree" "$work/$run" "$shots" "$screen" "$scale" "$appearance" "$@"
    ) || status=1
  done
  return $status
}
