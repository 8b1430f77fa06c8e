#!/bin/sh
# Runs a test program on a private D-Bus session bus with gnome-keyring's Secret Service already unlocked,
# in a temporary home. Nothing of the user's session or keyring is reached, and as the keyring is unlocked
# before the program starts and no display is set, no password prompt can ever open.
set -u
tmp=$(mktemp -d "${TMPDIR:-/tmp}/quillfen-bus-XXXXXX")
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/home" "$tmp/runtime"
chmod 700 "$tmp/runtime"
export HOME="$tmp/home" XDG_RUNTIME_DIR="$tmp/runtime" XDG_CONFIG_HOME="$tmp/home/.config" \
    XDG_DATA_HOME="$tmp/home/.local/share" XDG_CACHE_HOME="$tmp/home/.cache"
unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS
dbus-run-session -- sh -c 'printf pw | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1; exec "$@"' \
    sh "$@"
