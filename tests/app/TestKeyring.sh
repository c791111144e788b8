# Sourced by the scripts that run the app on a private session bus. An unlocked login keyring of their own, so
# that the launch record's keyring copy is written (without an unlocked default collection the app keeps the
# settings copy alone). Stopped when the sourcing shell exits.
unlock_test_keyring() {
  command -v gnome-keyring-daemon >/dev/null || return 0
  printf test-password | gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null 2>&1 &
  keyring=$!
  trap 'kill "$keyring" 2>/dev/null || true' EXIT
  for _ in $(seq 100); do
    dbus-send --session --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.NameHasOwner \
      string:org.freedesktop.secrets 2>/dev/null | grep -q 'boolean true' && return 0
    sleep 0.1
  done
}
