# Sourced inside a private session (AppSession.sh) by the scripts that drive the real app's report page. The
# app runs with HV_PAGE_PROBE="$probe", so "$probe" always holds what the page shows (see PageProbe.h);
# positions in it are the window's, and these helpers turn them into screen positions for xdotool. Every
# wait is bounded and polls; none relies on a fixed delay being long enough.

# wait_for SECONDS COMMAND…: runs COMMAND every 0.1 s until it succeeds; fails after SECONDS.
wait_for() {
  local limit=$1 i
  shift
  for ((i = 0; i < limit * 10; i++)); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}

# probe_lines KIND: the probe's lines of that kind, without the kind.
probe_lines() { awk -F'\t' -v k="$1" '$1 == k { sub(/^[^\t]*\t/, ""); print }' "$probe" 2>/dev/null; }
# probe_value KIND: the first field of the first line of that kind.
probe_value() { probe_lines "$1" | head -1 | cut -f1; }

# settled: the probe has not changed for a second and the window's place is known (sets win_x, win_y).
settled() {
  local before after
  before=$(md5sum "$probe" 2>/dev/null) || return 1
  sleep 1
  after=$(md5sum "$probe" 2>/dev/null) || return 1
  [ "$before" = "$after" ] || return 1
  local geometry
  geometry=$(xdotool getwindowgeometry --shell "$win" 2>/dev/null) || return 1
  win_x=$(sed -n 's/^X=//p' <<<"$geometry")
  win_y=$(sed -n 's/^Y=//p' <<<"$geometry")
}

# screen X Y: a window position as a screen position.
screen() { echo "$((win_x + $1)) $((win_y + $2))"; }

# segment_at PATH [RING]: the window position of the chart segment of PATH ("x y"); fails when not shown.
segment_at() {
  probe_lines segment | awk -F'\t' -v p="$1" -v r="${2:-}" '$3 == p && (r == "" || $1 == r) { print $5, $6; f = 1; exit } END { exit !f }'
}
# legend_at PATH: the window position of the legend row of PATH.
legend_at() { probe_lines legend | awk -F'\t' -v p="$1" '$2 == p { print $5, $6; f = 1; exit } END { exit !f }'; }
# binrow_at PATH: the window position of the Waste bin's row of PATH.
binrow_at() { probe_lines binrow | awk -F'\t' -v p="$1" '$2 == p { print $3, $4; f = 1; exit } END { exit !f }'; }
bin_at() { probe_lines bin | head -1 | cut -f1,2 | tr '\t' ' '; }
bin_items() { probe_lines bin | head -1 | cut -f3; }
in_bin() { binrow_at "$1" >/dev/null; }
focus_is() { [ "$(probe_value focus)" = "$1" ]; }

# drag FROM_X FROM_Y TO_X TO_Y (window positions): presses, moves past the drag distance, travels in steps
# and releases over the target, as a hand does; each motion is a separate event.
drag() {
  read -r fx fy <<<"$(screen "$1" "$2")"
  read -r tx ty <<<"$(screen "$3" "$4")"
  xdotool mousemove "$fx" "$fy"
  sleep 0.3
  xdotool mousedown 1
  sleep 0.1
  local i
  for i in 1 2 3 4 5 6 7 8; do
    xdotool mousemove "$((fx + (tx - fx) * i / 8))" "$((fy + (ty - fy) * i / 8))"
    sleep 0.05
  done
  xdotool mousemove "$((tx + 2))" "$ty"
  sleep 0.2
  xdotool mousemove "$tx" "$ty"
  sleep 0.2
  xdotool mouseup 1
}

# click X Y (a window position).
click() {
  read -r cx cy <<<"$(screen "$1" "$2")"
  xdotool mousemove "$cx" "$cy"
  sleep 0.2
  xdotool click 1
}

# hover X Y (a window position).
hover() {
  read -r cx cy <<<"$(screen "$1" "$2")"
  xdotool mousemove "$cx" "$cy" sleep 0.1 mousemove "$((cx + 1))" "$cy"
}

# quit_app PID: Ctrl+Q in the main window; a quit warning or the prompt of a save still running (the Waste
# bin still holds items) is answered with its default button, "Quit Anyway", whenever one is up. Fails when
# the app is still running 10 s later.
quit_app() {
  local pid=$1 dialog i
  xdotool windowfocus --sync "$win" key --clearmodifiers ctrl+q 2>/dev/null || true
  for ((i = 1; i <= 100; i++)); do
    kill -0 "$pid" 2>/dev/null || return 0
    # A prompt is a window of its own; every other visible window of the app gets the key.
    if ((i % 10 == 0)); then
      for dialog in $(xdotool search --onlyvisible --pid "$pid" "" 2>/dev/null); do
        [ "$dialog" = "$win" ] || xdotool windowfocus --sync "$dialog" key --clearmodifiers Return 2>/dev/null || true
      done
    fi
    sleep 0.1
  done
  return 1
}
