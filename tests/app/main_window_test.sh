#!/usr/bin/env bash
# Starts the real application under Xvfb with a folder argument and checks that its main window,
# titled "Quillfen", appears at 780 x 700.
set -euo pipefail
app=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home" "$work/runtime" "$work/Project folder"
chmod 700 "$work/runtime"

cat >"$work/check.sh" <<'CHECK'
set -u
"$1" "$2" &
pid=$!
found=""
for _ in $(seq 1 100); do
    found=$(xwininfo -root -tree 2>/dev/null | grep -E '"Quillfen": \(' | grep -E ' 780x700\+' || true)
    [ -n "$found" ] && break
    sleep 0.2
done
kill "$pid" 2>/dev/null
wait "$pid" 2>/dev/null
[ -n "$found" ] || { echo "no 780x700 window titled Quillfen"; xwininfo -root -tree; exit 1; }
echo "window: $found"
CHECK

HOME="$work/home" XDG_RUNTIME_DIR="$work/runtime" xvfb-run -a bash "$work/check.sh" "$app" "$work/Project folder"
