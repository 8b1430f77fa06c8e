# Sourced by scripts/run, scripts/test and .ci/run: installs what is missing and configures the build.
# shellcheck shell=bash

QUILLFEN_TOP=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

QUILLFEN_PACKAGES=(
    cmake ninja-build g++ pkg-config git
    qt6-base-dev qt6-base-dev-tools qt6-declarative-dev qt6-tools-dev qt6-tools-dev-tools qt6-svg-dev libqt6svg6
    libgl-dev libgl1-mesa-dri qml-qt6
    qml6-module-qtquick qml6-module-qtqml qml6-module-qtquick-controls qml6-module-qtquick-layouts
    qml6-module-qtquick-window qml6-module-qtquick-templates qml6-module-qtqml-workerscript
    qml6-module-qtquick-dialogs qml6-module-qt-labs-folderlistmodel qml6-module-qtquick-shapes
    qml6-module-qttest qml6-module-qt5compat-graphicaleffects adwaita-icon-theme
    qtkeychain-qt6-dev libsecret-1-0 gnome-keyring dbus-x11 dbus-daemon
    zlib1g-dev libfontconfig-dev libarchive-dev fonts-dejavu-core fonts-liberation2
    libgtest-dev libgmock-dev libbenchmark-dev
    rclone zip unzip xvfb xauth x11-utils xdotool xclip
    desktop-file-utils appstream shared-mime-info at-spi2-core python3-pyatspi
    dosfstools exfatprogs exfat-fuse btrfs-progs
)

# What the benchmarks compare against, on top of the packages above (scripts/bench installs them).
QUILLFEN_BENCH_PACKAGES=(rsync libarchive-tools)

# Installs the given Debian packages that are not installed yet (apt-get update first), as root or via sudo.
quillfen_ensure_packages() {
    local missing=() pkg
    for pkg in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
            missing+=("$pkg")
        fi
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    local sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    "${sudo[@]}" apt-get update -q
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
}

# Configures the given build folder once, with the given extra CMake arguments.
quillfen_configure() {
    local dir=$1
    shift
    if [ ! -f "$dir/build.ninja" ]; then
        cmake -S "$QUILLFEN_TOP" -B "$dir" -G Ninja "$@"
    fi
}

# Configures (once) and builds everything in the given build folder with the given extra CMake arguments.
quillfen_build() {
    quillfen_configure "$@"
    cmake --build "$1"
}
