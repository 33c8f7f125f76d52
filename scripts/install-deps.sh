#!/bin/sh
# Installs what building, running and testing the client needs on Debian 12.
set -e
packages="
    cmake g++ make pkg-config
    qt6-base-dev qt6-base-dev-tools qt6-tools-dev qt6-tools-dev-tools libqt6opengl6-dev
    libgl-dev libvulkan-dev libxkbcommon-dev
    openssh-client tigervnc-viewer librsvg2-bin
"
test_packages="
    openssh-server tigervnc-standalone-server tigervnc-tools xvfb x11-apps xauth
    netcat-openbsd iproute2 imagemagick x11-xserver-utils libxcb1-dev
    dpkg-dev file desktop-file-utils appstream man-db
    openbox xdotool wmctrl at-spi2-core python3-pyatspi dbus
"
[ "$1" = "--tests" ] && packages="$packages $test_packages"

missing=""
for p in $packages; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends $missing
