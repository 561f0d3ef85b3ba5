#!/usr/bin/env bash
# Installs the .deb into a fresh Debian 12 root made by mmdebstrap (from the
# package registry setup uses) and checks it there: apt resolves the
# package's dependencies, `lanto version` prints the version, `lanto serve`
# answers /api/ping, and the desktop entry, the icons, the AppStream
# metadata, the user unit and the manual pages are where the menu, systemd
# and `man` look for them. Needs root; takes a few minutes.
# Usage: tools/release/install-test.sh [lanto_<version>_amd64.deb]
#   (default: the one tools/release/make.sh left in dist/)
set -euo pipefail
cd "$(dirname "$0")/../.."
deb=$(realpath "${1:-$(ls dist/lanto_*_amd64.deb | tail -1)}")
dpkg-query -W -f='${Status}' mmdebstrap 2>/dev/null | grep -q "install ok installed" ||
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends mmdebstrap >/dev/null
version=$(dpkg-deb -f "$deb" Version)
root=$(mktemp -d /var/tmp/lanto-root.XXXXXX)
trap 'rm -rf "$root"' EXIT
rmdir "$root"
# The checks run inside the new root, with /proc and /dev mounted by mmdebstrap.
cat >"$root.check" <<CHECK
set -eu
echo "== lanto version: \$(lanto version)"
[ "\$(lanto version)" = "lanto v$version" ]
for f in /usr/share/applications/lanto.desktop /usr/share/metainfo/app.lanto.lanto.metainfo.xml \
    /usr/lib/systemd/user/lanto.service /usr/share/icons/hicolor/256x256/apps/lanto.png \
    /usr/share/icons/hicolor/48x48/apps/lanto.png /usr/share/icons/hicolor/32x32/apps/lanto.png \
    /usr/share/doc/lanto/copyright; do
  [ -f "\$f" ] || { echo "missing: \$f"; exit 1; }
done
echo "== man -w lanto: \$(man -w lanto)"
[ "\$(man -w lanto)" = /usr/share/man/man1/lanto.1.gz ]
[ "\$(man -L ru -w lanto)" = /usr/share/man/ru/man1/lanto.1.gz ]
useradd -m viewer
su viewer -c 'mkdir -p ~/.config/lanto && printf "listen = \"127.0.0.1:9232\"\nupdate_url = \"\"\n" >~/.config/lanto/config.toml'
su viewer -c 'lanto serve 2>/tmp/serve.log & echo \$! >/tmp/serve.pid'
ping=""
for _ in \$(seq 150); do
  ping=\$(curl -sf http://127.0.0.1:9232/api/ping || true)
  [ -n "\$ping" ] && break
  sleep 0.2
done
kill \$(cat /tmp/serve.pid) || true
echo "== /api/ping: \$ping"
[ "\$ping" = lanto ] || { cat /tmp/serve.log; exit 1; }
echo "install test: ok"
CHECK
mmdebstrap --variant=minbase --include=man-db,curl,passwd \
  --customize-hook="copy-in $deb /tmp" \
  --customize-hook="chroot \"\$1\" env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends /tmp/$(basename "$deb")" \
  --customize-hook="copy-in $root.check /tmp" \
  --customize-hook="chroot \"\$1\" sh /tmp/$(basename "$root.check")" \
  bookworm "$root" http://deb.debian.org/debian
rm -f "$root.check"
