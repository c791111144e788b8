#!/usr/bin/env bash
# A live change that the refresh throttle holds back when the app quits is not lost, in the real app under
# Xvfb (a private X server, session bus and HOME): Halvenmoor scans a scratch folder (a favourite); 2 MB (more
# than the change the chart redraws for) are written into beta and reach the chart; 3 s later 5 MB more go into
# beta, which the throttle holds back
# (beta was refreshed moments ago); Ctrl+Q quits 2 s later; a relaunch opens the saved scan, whose centre and
# beta row must equal an independent walk of the disk (allocated bytes of files, hard links once).
# Usage: LiveQuitEndToEnd.sh <Halvenmoor binary>
set -euo pipefail
app=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../AppSession.sh"
require_tools "live quit end-to-end" xvfb-run dbus-run-session xdotool find awk
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cat >"$work/inside.sh" <<'INSIDE'
set -euo pipefail
app=$1 tree=$2 work=$3 driver=$4
source "$HV_TEST_KEYRING"
unlock_test_keyring
source "$driver"
probe=$work/page.txt
label="live quit end-to-end"

legend_bytes() { probe_lines legend | awk -F'\t' -v p="$1" '$2 == p { print $3 }'; }
beta_shows_disk() { [ "$(legend_bytes "$tree/beta")" = "$(walk_bytes "$tree/beta")" ]; }

mkdir -p "$XDG_CONFIG_HOME/Halvenmoor"
printf '[General]\nfavoriteFolders=%s\nshareNudge.optedOut=true\n' "$tree" >>"$XDG_CONFIG_HOME/Halvenmoor/Halvenmoor.conf"
launch first HV_AUTOSCAN="$tree"

head -c 2000000 /dev/zero >>"$tree/beta/b.bin"
check "the first write reaches beta's row" wait_for 20 beta_shows_disk
sleep 3
head -c 5000000 /dev/zero >>"$tree/beta/b.bin"
sleep 2
held_back() { ! beta_shows_disk; }
check "the second write is held back by the throttle" held_back
quit_app "$pid" || fatal "still running 10 s after Ctrl+Q"

launch second HV_AUTOVIEW="$tree"
check "the report came from the saved scan" grep -q "HV load saved $tree" "$log"
check "beta's row shows the disk" beta_shows_disk
check "the centre shows the disk" [ "$(probe_value centre)" = "$(walk_bytes "$tree")" ]
quit_app "$pid" || fatal "still running 10 s after Ctrl+Q"

[ "$failures" = 0 ] || { echo "live quit end-to-end: $failures checks failed"; exit 1; }
echo "live quit end-to-end: the held-back change survived the quit"
INSIDE

tree=$work/tree
mkdir -p "$tree/alpha" "$tree/beta"
head -c 3000000 /dev/zero >"$tree/alpha/a.bin"
head -c 1500000 /dev/zero >"$tree/beta/b.bin"
tree=$(realpath "$tree")
(
  private_home "$work/home"
  in_session "$work/inside.sh" "$app" "$tree" "$work" "$here/../PageDriver.sh"
)
