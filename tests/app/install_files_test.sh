#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks what the desktop reads of it: the .desktop
# entry and the AppStream metainfo with their validators, the icon, and the project MIME type as
# shared-mime-info builds it into a database.
set -euo pipefail
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"

cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 || { cat "$work/install.log"; exit 1; }

desktop="$prefix/share/applications/org.quillfen.Quillfen.desktop"
metainfo="$prefix/share/metainfo/org.quillfen.Quillfen.metainfo.xml"
mime="$prefix/share/mime/packages/org.quillfen.Quillfen.xml"
icon="$prefix/share/icons/hicolor/scalable/apps/org.quillfen.Quillfen.svg"
for file in "$desktop" "$metainfo" "$mime" "$icon" "$prefix/bin/quillfen" "$prefix/share/quillfen/engine/rclone"; do
    [ -e "$file" ] || { echo "not installed: $file"; exit 1; }
done

fail=0
out=$(desktop-file-validate "$desktop" 2>&1) || fail=1
[ -z "$out" ] || { echo "desktop-file-validate: $out"; fail=1; }
grep -qx 'Exec=quillfen %F' "$desktop" || { echo "Exec does not take files (%F)"; fail=1; }
grep -qx 'MimeType=inode/directory;application/x-premiere-project;' "$desktop" || { echo "MimeType line"; fail=1; }
grep -qx 'Icon=org.quillfen.Quillfen' "$desktop" || { echo "Icon line"; fail=1; }

appstreamcli validate --no-net "$metainfo" || fail=1

# The type's database, built the way the system builds its own.
update-mime-database "$prefix/share/mime"
grep -q '^50:application/x-premiere-project:\*\.prproj$' "$prefix/share/mime/globs2" \
    || { echo "*.prproj is not in the MIME database:"; cat "$prefix/share/mime/globs2"; fail=1; }

# The icon is a picture Qt can draw.
grep -q '<svg' "$icon" || { echo "the icon is not SVG"; fail=1; }
exit $fail
