#!/usr/bin/env bash
# The Waste bin follows the disk with live updates on, in the real app under Xvfb (a private X server,
# session bus and HOME). Halvenmoor scans a scratch folder; beta and gamma go into the bin by Ctrl+Delete.
# - The folder is moved away and back, so that the app scans it again: beta and gamma stay in the bin and
#   out of the chart, and no notice says they were removed.
# - gamma is deleted outside the app: it leaves the bin, and a notice says so.
# - top.bin goes into the bin, the app quits and top.bin is deleted: the relaunch, from the saved scan, has
#   beta in the bin but not top.bin, and a notice says an item no longer exists.
# Each failed check is reported and the run goes on where it can; the script fails if any check failed.
# Usage: WasteBinFollowEndToEnd.sh <Halvenmoor binary>
set -euo pipefail
app=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../AppSession.sh"
require_tools "waste bin follow end-to-end" xvfb-run dbus-run-session xdotool md5sum find awk
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cat >"$work/inside.sh" <<'INSIDE'
set -euo pipefail
app=$1 tree=$2 work=$3 driver=$4
source "$HV_TEST_KEYRING"
unlock_test_keyring
source "$driver"
probe=$work/page.txt
notices=$work/notices.txt
label="waste bin follow end-to-end"
launch_env=(HV_COLLECTOR_EXPANDED=1)
watcher=

# Every notice the page shows, as it shows it (a notice lasts three seconds).
watch_notices() {
  while :; do
    probe_lines notice >>"$notices" || true
    sleep 0.1
  done
}
before_launch() { : >"$notices"; }
after_launch() { [ -n "$watcher" ] || { watch_notices & watcher=$!; }; }
on_fatal() { [ -n "$watcher" ] && kill "$watcher" 2>/dev/null || true; }
shown() { segment_at "$1" >/dev/null || legend_at "$1" >/dev/null; }
refreshes() { grep -c 'HV live: refreshed' "$log" || true; }
refreshed_since() { [ "$(refreshes)" -gt "$1" ]; }
noticed() { grep -q "$1" "$notices"; }

mkdir -p "$XDG_CONFIG_HOME/Halvenmoor"
printf '[General]\nfavoriteFolders=%s\nshareNudge.optedOut=true\n' "$tree" >>"$XDG_CONFIG_HOME/Halvenmoor/Halvenmoor.conf"
launch first HV_AUTOSCAN="$tree"
check "beta goes into the Waste bin" collect_by_keys "$tree/beta"
wait_for 10 settled || true
check "gamma goes into the Waste bin" collect_by_keys "$tree/gamma"
wait_for 10 settled || true

# Away and back: the app scans the folder again and renews every node of it.
before=$(refreshes)
mv "$tree" "$tree.x"
mv "$tree.x" "$tree"
check "the folder is scanned again" wait_for 30 refreshed_since "$before"
wait_for 10 settled || true
check "beta is still in the Waste bin" in_bin "$tree/beta"
check "gamma is still in the Waste bin" in_bin "$tree/gamma"
check "beta is not back in the chart" bash -c "! grep -qP '^(segment|legend)\t.*\t$tree/beta\t' '$probe'"
check "no notice says an item left the bin" bash -c "! grep -q 'deleted outside' '$notices'"

# Deleted outside the app: gamma leaves the bin with a notice.
rm -rf "$tree/gamma"
check "a notice says gamma was moved or deleted outside" wait_for 30 noticed "1 item in the Waste bin was moved or deleted outside Halvenmoor and left it"
check "gamma left the Waste bin" bash -c "! grep -q '$tree/gamma' '$probe'"
check "beta is still in the Waste bin after gamma went" in_bin "$tree/beta"

# top.bin is deleted while the app is closed.
wait_for 10 settled || true
check "top.bin goes into the Waste bin" collect_by_keys "$tree/top.bin"
quit_app "$pid" || fatal "still running 10 s after Ctrl+Q"
rm "$tree/top.bin"
launch second HV_AUTOVIEW="$tree"
check "the report came from the saved scan" grep -q "HV load saved $tree" "$log"
check "beta is back in the Waste bin" in_bin "$tree/beta"
check "top.bin is not offered again" bash -c "! grep -qP '^binrow\t.*\t$tree/top.bin\t' '$probe'"
check "a notice says an item no longer exists" wait_for 10 noticed "1 item in the Waste bin no longer exists."
quit_app "$pid" || fatal "still running 10 s after Ctrl+Q"
kill "$watcher" 2>/dev/null || true

[ "$failures" = 0 ] || { echo "waste bin follow end-to-end: $failures checks failed"; exit 1; }
echo "waste bin follow end-to-end: the Waste bin followed the disk"
INSIDE

tree=$work/tree
mkdir -p "$tree/alpha" "$tree/beta" "$tree/gamma"
head -c 3000000 /dev/zero >"$tree/alpha/a1.bin"
head -c 1500000 /dev/zero >"$tree/beta/b.bin"
head -c 1000000 /dev/zero >"$tree/gamma/g.bin"
head -c 800000 /dev/zero >"$tree/top.bin"
tree=$(realpath "$tree")
(
  private_home "$work/home"
  in_session "$work/inside.sh" "$app" "$tree" "$work" "$here/../PageDriver.sh"
)
