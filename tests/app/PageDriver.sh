# Sourced inside a private session (AppSession.sh) by the scripts that drive the real app's report page. The
# app runs with HV_PAGE_PROBE="$probe", so "$probe" always holds what the page shows (see PageProbe.h);
# positions in it are the window's, and these helpers turn them into screen positions for xdotool. Every
# wait is bounded and polls; none relies on a fixed delay being long enough.

source "$(dirname "${BASH_SOURCE[0]}")/AppSession.sh"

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

# press KEY…: keys to the window that has the keyboard, as a person types them.
press() {
  local k
  for k in "$@"; do
    xdotool key --clearmodifiers "$k"
    sleep 0.15
  done
}
# The page's selection (chart, then legend) and keyboard focus (class, then name), tab-separated.
selected() { probe_lines selected | head -1; }
chart_selects() { [ "$(selected | cut -f1)" = "$1" ]; }
focused() { probe_lines keyfocus | head -1; }
focus_on() { [ "$(focused | cut -f1)" = "$1" ]; }
focus_named() { [ "$(focused | cut -f2)" = "$1" ]; }
# shot NAME: the whole screen as it is now, as "$shots/$shot_prefix-NN-NAME.png", NN counting the shots.
shot() {
  shot_step=$((${shot_step:-0} + 1))
  sleep 0.4
  import -window root "$shots/$shot_prefix-$(printf %02d "$shot_step")-$1.png" || fatal "no screenshot"
}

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

# aim PATH [RING]: points at PATH's segment (on RING, the first by default) until the chart says it is the
# one under the pointer; fails after 5 s. A folder read again, or a window still settling its size, can move
# the chart between reading a segment's place and the pointer's arrival: a key pressed then would take
# whatever is under the pointer.
aim() {
  local x y at i
  for ((i = 0; i < 10; i++)); do
    read -r x y <<<"$(segment_at "$1" "${2:-1}")" || return 1
    hover "$x" "$y"
    sleep 0.3
    at=$(segment_at "$1" "${2:-1}") || return 1
    [ "$at" = "$x $y" ] && [ "$(probe_value selected)" = "$1" ] && return 0
  done
  return 1
}

# collect_by_keys PATH [RING]: puts PATH's segment (on RING, the first by default) into the Waste bin with
# Ctrl+Delete.
collect_by_keys() {
  aim "$1" "${2:-1}" || return 1
  xdotool windowfocus --sync "$win" key --clearmodifiers ctrl+Delete
  wait_for 5 in_bin "$1"
}

# What the app counts below a path: the allocated bytes of its files and symbolic links (a link's target too
# long to keep in its inode takes a block), each (device, inode) once; folders' own blocks left out.
walk_bytes() { { find "$1" \( -type f -o -type l \) -printf '%D:%i %b\n' 2>/dev/null || true; } | sort -u -k1,1 | awk '{ s += $2 * 512 } END { printf "%.0f\n", s }'; }
walk_nodes() { find "$1" | wc -l; }

# ---- a run of checks against the app's report of $tree ----
# The script sets `label` (what its lines start with), `app`, `tree`, `work` and `probe`; `launch_env` adds
# settings to every launch. It may define before_launch, after_launch and on_fatal.
# (kept when the script set them before sourcing this file)
failures=${failures:-0}
pid=${pid:-}
log=${log:-}

# launch NAME [VAR=VALUE…]: starts the app (its output in $work/app-NAME.log) and waits for the report of
# $tree to show and settle; sets pid, log and win.
launch() {
  log=$work/app-$1.log
  rm -f "$probe"
  if declare -F before_launch >/dev/null; then before_launch; fi
  xdotool mousemove 0 0
  env "${@:2}" ${launch_env[@]+"${launch_env[@]}"} HV_TRACE=1 HV_PAGE_PROBE="$probe" QT_QPA_PLATFORM=xcb "$app" >"$log" 2>&1 &
  pid=$!
  wait_for 30 focus_is "$tree" || fatal "no report of $tree within 30 s"
  win=$(xdotool search --onlyvisible --name '^Halvenmoor$' | head -1)
  [ -n "$win" ] || fatal "no window"
  wait_for 20 settled || fatal "the page did not settle"
  if declare -F after_launch >/dev/null; then after_launch; fi
}
# fatal TEXT: ends the run, showing the page and the app's last output.
fatal() {
  echo "$label: $*"
  echo "--- page"; cat "$probe" 2>/dev/null || true
  [ -n "$log" ] && { echo "--- app output"; tail -n 30 "$log"; }
  [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
  if declare -F on_fatal >/dev/null; then on_fatal; fi
  exit 1
}
# check TEXT COMMAND…: a check that may fail without ending the run.
check() {
  local text=$1
  shift
  if "$@"; then
    echo "$label: ok: $text"
  else
    echo "$label: FAILED: $text"
    failures=$((failures + 1))
  fi
}
