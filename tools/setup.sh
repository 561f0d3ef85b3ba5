#!/usr/bin/env bash
# Installs what building and testing lanto needs on Debian 12.
set -euo pipefail
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
pkgs=(
  g++ cmake ninja-build ccache pkg-config git
  libboost1.74-dev libboost-system1.74-dev libtorrent-rasterbar-dev
  libcurl4-openssl-dev libsqlite3-dev libre2-dev libgumbo-dev nlohmann-json3-dev libsimdjson-dev
  libtomlplusplus-dev zlib1g-dev libarchive-dev libssl-dev libfmt-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  clang-format clang-tidy-19 clang-19 libclang-rt-19-dev
  qt6-base-dev qt6-translations-l10n fonts-material-design-icons-iconfont fonts-dejavu-core
  xvfb dbus at-spi2-core python3-pyatspi xdotool xdg-utils trayer openssl dante-server tinyproxy
  opentracker transmission-daemon transmission-cli python3-libtorrent mpv ffmpeg curl media-types
  python3 file binutils dpkg-dev fakeroot lintian desktop-file-utils appstream mandoc groff-base
  man-db systemd
)
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  $SUDO apt-get update -qq || true
  $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi
