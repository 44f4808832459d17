#!/usr/bin/env bash
# Shared by run.sh and test.sh: package installation and the build.
set -euo pipefail

QF_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

QF_BUILD_PACKAGES=(
    build-essential cmake ninja-build pkg-config clang-format ccache mold
    qt6-base-dev qt6-base-dev-tools qt6-multimedia-dev qtkeychain-qt6-dev qt6-svg-dev
    libatspi2.0-dev libxtst-dev libxcb1-dev libxcb-xtest0-dev libxcb-keysyms1-dev
    libxcb-xfixes0-dev libxcb-xkb-dev libicu-dev libpulse-dev
    qt6-qpa-plugins libqt6dbus6
    libwayland-dev libxkbcommon-dev wayland-protocols plasma-wayland-protocols
    librust-wayland-protocols-dev
)
QF_RUN_PACKAGES=(
    dbus-daemon at-spi2-core gnome-keyring libsecret-tools fonts-noto-color-emoji qt6-wayland
    xkb-data libqt6sql6-sqlite
)
# The private headless desktop (scripts/desktop-session.sh).
QF_DESKTOP_PACKAGES=(
    xvfb x11-utils openbox at-spi2-core dbus-daemon dbus-bin pulseaudio pulseaudio-utils
    trayer dunst gnome-keyring libsecret-tools procps util-linux
    kwin-wayland xdg-desktop-portal xdg-desktop-portal-kde wl-clipboard libkf5service-bin qtwayland5
    sway
)
QF_TEST_PACKAGES=(
    "${QF_DESKTOP_PACKAGES[@]}"
    libgtest-dev libgmock-dev libbenchmark-dev python3-dbusmock
    xdotool xclip x11-apps mousepad xterm espeak-ng sox imagemagick copyq
    konsole gnome-terminal xinput gnome-settings-daemon-common
    gnome-text-editor kwrite libreoffice-writer libreoffice-gtk3
    firefox-esr
    gedit featherpad chromium
)

# The package (scripts/package.sh): CPack's .deb needs dpkg-shlibdeps, the checks of the package,
# and the throw-away Debian root of its install test.
QF_PACKAGE_PACKAGES=(dpkg-dev desktop-file-utils appstream lintian debootstrap)

# The sanitizer build and the fuzz targets (QF_SANITIZE=1 / QF_FUZZ=1 scripts/test.sh): clang with
# libFuzzer and the sanitizer runtimes, llvm-symbolizer for readable stacks.
QF_SANITIZER_PACKAGES=(clang libclang-rt-dev llvm)

qf_sudo() {
    if [ "$(id -u)" -eq 0 ]; then
        "$@"
    elif command -v sudo >/dev/null; then
        sudo "$@"
    else
        echo "Installing packages needs root: run this as root or install sudo." >&2
        return 1
    fi
}

# Installs the packages that are not installed yet; does nothing (and needs no network) when
# everything is there.
qf_install() {
    local missing=()
    local pkg
    for pkg in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
            missing+=("$pkg")
        fi
    done
    if [ "${#missing[@]}" -eq 0 ]; then
        return 0
    fi
    echo "Installing: ${missing[*]}"
    qf_sudo env DEBIAN_FRONTEND=noninteractive apt-get update -qq
    qf_sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
        "${missing[@]}"
}

# qf_build <build dir> [extra cmake args...]
qf_build() {
    local dir="$1"
    shift
    cmake -S "$QF_ROOT" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
    cmake --build "$dir" --parallel "$(nproc)"
}
