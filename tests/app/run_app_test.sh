#!/usr/bin/env bash
# Runs one scenario of tests/app/appdriver.py against the real binary: a fresh HOME and runtime
# folder, its own X server and its own session bus (for the accessibility tree and nothing else).
set -euo pipefail
scenario=$1
app=$2
source=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home" "$work/runtime"
chmod 700 "$work/runtime"
export HOME="$work/home" XDG_RUNTIME_DIR="$work/runtime"
unset XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME DBUS_SESSION_BUS_ADDRESS DISPLAY WAYLAND_DISPLAY
xvfb-run -a -s "-screen 0 1280x1024x24" \
    dbus-run-session -- /usr/bin/python3 "$source/tests/app/appdriver.py" "$scenario" "$app" "$work" "$source"
