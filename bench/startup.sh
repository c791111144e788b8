#!/usr/bin/env bash
# Start-up time: from starting the program to its main window being mapped, under Xvfb, median of 5 runs.
# Halvenmoor beside qdirstat and filelight when they are installed (the same method for each; nothing is
# installed here). Each run gets a fresh private HOME/XDG folders and its own session bus, so no saved state
# or already-running instance helps.
# Target: Halvenmoor at most qdirstat's time.
set -euo pipefail
cd "$(dirname "$0")/.."
app=${HALVENMOOR:-build/bin/Halvenmoor}
runs=${RUNS:-5}
for tool in xvfb-run dbus-run-session xdotool; do
  command -v "$tool" >/dev/null || { echo "startup: $tool missing (scripts/install-deps installs it)"; exit 1; }
done
[ -x "$app" ] || { echo "startup: $app not built"; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# One measurement inside the X server: milliseconds from start to the first visible window named $2.
cat >"$work/measure.sh" <<'MEASURE'
set -euo pipefail
program=$1 name=$2
start=$(date +%s%N)
"$program" >/dev/null 2>&1 &
pid=$!
while ! xdotool search --onlyvisible --name "$name" >/dev/null 2>&1; do
  kill -0 "$pid" 2>/dev/null || { echo "fail"; exit 0; }
  sleep 0.005
done
end=$(date +%s%N)
kill "$pid" 2>/dev/null || true
wait "$pid" 2>/dev/null || true
echo $(((end - start) / 1000000))
MEASURE

median() { sort -n | awk '{a[NR]=$1} END {if (NR == 0) print "n/a"; else print a[int((NR + 1) / 2)]}'; }

measure() {
  local label=$1 program=$2 name=$3 times=()
  for _ in $(seq "$runs"); do
    local home
    home=$(mktemp -d -p "$work")
    mkdir -p "$home/config" "$home/data" "$home/cache" "$home/runtime"
    chmod 700 "$home/runtime"
    times+=("$(HOME=$home XDG_CONFIG_HOME=$home/config XDG_DATA_HOME=$home/data XDG_CACHE_HOME=$home/cache \
      XDG_RUNTIME_DIR=$home/runtime QT_QPA_PLATFORM=xcb \
      xvfb-run -a -s "-screen 0 1920x1080x24 -noreset" dbus-run-session -- bash "$work/measure.sh" "$program" "$name" 2>/dev/null)")
  done
  printf '%-12s median %s ms  (runs: %s)\n' "$label" "$(printf '%s\n' "${times[@]}" | grep -v fail | median)" "${times[*]}"
}

measure Halvenmoor "$app" '^Halvenmoor$'
if command -v qdirstat >/dev/null; then measure qdirstat "$(command -v qdirstat)" 'QDirStat'; else echo "qdirstat     not installed"; fi
if command -v filelight >/dev/null; then measure filelight "$(command -v filelight)" 'Filelight'; else echo "filelight    not installed"; fi
