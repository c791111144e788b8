#!/usr/bin/env bash
# The real app as screen readers see it: under a private X server, session bus, accessibility bus and HOME, a
# folder is scanned (HV_AUTOSCAN) and its report page read over AT-SPI, then the app starts again on the
# sources page, which now lists the folder, and that page is read. Each page's tree is printed and shot
# (accessible-<page>.txt/.png in the shots folder); a control without a name, or an item of the chart or the
# legend that does not read "name, size, share", fails (AccessibleTree.py).
# Exits 77 (skipped) where the AT-SPI bus or its Python bindings are not installed.
# Usage: AccessibleTreeEndToEnd.sh <Halvenmoor binary> <screenshot folder>
set -euo pipefail
app=$(realpath "$1")
shots=$2
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../AppSession.sh"
require_tools "accessible tree end-to-end" xvfb-run dbus-run-session xdotool import
require_reader "accessible tree end-to-end"
shots_and_scratch

cat >"$work/inside.sh" <<'INSIDE'
set -euo pipefail
app=$1 tree=$2 work=$3 shots=$4 launcher=$5 reader=$6
source "$HV_TEST_KEYRING"
unlock_test_keyring
source "$HV_TEST_SUPPORT/AppSession.sh"
label="accessible tree end-to-end"
failures=0
mkdir -p "$XDG_CONFIG_HOME/Halvenmoor"
printf '[General]\nappearance=light\nshareNudge.optedOut=true\n' >"$XDG_CONFIG_HOME/Halvenmoor/Halvenmoor.conf"
"$launcher" --launch-immediately >"$work/bus.log" 2>&1 &
bus=$!
# read_page NAME [VAR=VALUE…]: starts the app, reads its tree once the page settled, quits it.
read_page() {
  local page=$1 pid
  shift
  env "$@" QT_ACCESSIBILITY=1 QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_QPA_PLATFORM=xcb "$app" >"$work/app-$page.log" 2>&1 &
  pid=$!
  visible_window '^Halvenmoor$' 20 >/dev/null || { echo "$label: no window for the $page page"; exit 1; }
  sleep 5
  import -window root "$shots/accessible-$page.png"
  if /usr/bin/python3 "$reader" Halvenmoor >"$shots/accessible-$page.txt" 2>&1; then
    echo "$label: ok: every control of the $page page named, the items read as they should"
  else
    grep '^fault\|not on' "$shots/accessible-$page.txt" | sed "s/^/$label ($page page): /" || true
    failures=$((failures + 1))
  fi
  kill "$pid"
  wait "$pid" || true
}
read_page report HV_AUTOSCAN="$tree"
read_page sources
kill "$bus" || true
[ "$failures" = 0 ]
INSIDE

tree=$work/tree
mkdir -p "$tree/alpha/inner" "$tree/beta" "$tree/gamma"
head -c 3000000 /dev/zero >"$tree/alpha/inner/i.bin"
head -c 2000000 /dev/zero >"$tree/beta/b.bin"
head -c 1000000 /dev/zero >"$tree/gamma/g.bin"
head -c 300000 /dev/zero >"$tree/top.bin"
private_home "$work/home"
in_session "$work/inside.sh" "$app" "$(realpath "$tree")" "$work" "$shots" "$launcher" "$here/AccessibleTree.py"
