#!/usr/bin/env bash
# Runs one end-to-end scenario of the real quillfen binary in a sandbox of its own: a temporary HOME
# with its own XDG folders (settings, data, runtime), its own X server and its own session bus, on which
# the scenario starts the accessibility bus and an unlocked keyring before it starts the program.
#
#     run_e2e.sh SCENARIO QUILLFEN SOURCE_FOLDER
set -euo pipefail
scenario=$1
app=$2
source=$3
work=$(mktemp -d "${TMPDIR:-/tmp}/quillfen-e2e-$scenario.XXXXXX")
cleanup() {
    # A tmpfs a scenario mounted must go before its mount point can.
    if [ -f "$work/mounts" ]; then
        while read -r mount; do umount -l "$mount" 2>/dev/null || true; done <"$work/mounts"
    fi
    chmod -R u+rwX "$work" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/home/.config" "$work/home/.local/share" "$work/home/.cache" "$work/runtime"
chmod 700 "$work/runtime"
export HOME="$work/home"
export XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share"
export XDG_CACHE_HOME="$work/home/.cache" XDG_RUNTIME_DIR="$work/runtime"
unset DBUS_SESSION_BUS_ADDRESS DISPLAY WAYLAND_DISPLAY XAUTHORITY SESSION_MANAGER XDG_SESSION_TYPE \
    XDG_CURRENT_DESKTOP DESKTOP_SESSION GNOME_KEYRING_CONTROL SSH_AUTH_SOCK
export LANG=C.UTF-8 LC_ALL=C.UTF-8
xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" \
    dbus-run-session -- /usr/bin/python3 "$source/tests/e2e/scenarios.py" "$scenario" "$app" "$work"
