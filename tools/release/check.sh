#!/usr/bin/env bash
# Checks what a release ships, as CI does: makes the release with a
# throwaway signing key, then
#   - lintian on the .deb (no errors; warnings are listed);
#   - the desktop entry, the AppStream metadata and both manual pages through
#     their validators;
#   - the package's files laid over /usr (an overlay in a private mount
#     namespace, nothing is installed): the systemd user unit verified and
#     scored, `lanto version`, `man` finding the page, `lanto serve`
#     answering /api/ping in a loopback-only network namespace;
#   - the archive's layout and signature.
# Needs root (mount and network namespaces).
# Usage: tools/release/check.sh [OUT folder, default a temporary one]
set -euo pipefail
cd "$(dirname "$0")/../.."
if [ "${LANTO_RELEASE_CHECK_INSIDE:-}" != 1 ]; then
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  out=$(realpath -m "${1:-$work/dist}")
  tools/release/keygen "$work/key.pem" >"$work/public-hex"
  tools/release/make.sh "$work/key.pem" "$out" >/dev/null
  openssl pkey -in "$work/key.pem" -pubout -out "$work/public.pem"
  LANTO_RELEASE_CHECK_INSIDE=1 exec unshare -m -n "$0" "$out" "$work"
fi
out=$1
work=$2
fail=0
step() { printf '== %s\n' "$*"; }
bad() {
  echo "check: $*" >&2
  fail=1
}

deb=$(ls "$out"/lanto_*_amd64.deb)
step "lintian $(basename "$deb")"
lintian --fail-on error --tag-display-limit 0 --display-info "$deb" || bad "lintian found errors"

root="$work/root"
dpkg-deb -x "$deb" "$root"
step "dependencies: $(dpkg-deb -f "$deb" Depends)"
step "recommends: $(dpkg-deb -f "$deb" Recommends); suggests: $(dpkg-deb -f "$deb" Suggests)"

step "desktop entry"
desktop-file-validate "$root/usr/share/applications/lanto.desktop" || bad "desktop entry"
step "AppStream metadata"
appstreamcli validate --no-net --explain "$root"/usr/share/metainfo/*.metainfo.xml || bad "metainfo"
for shot in $(grep -o '/screenshots/[a-z-]*\.png' "$root"/usr/share/metainfo/*.metainfo.xml); do
  [ -s "$out$shot" ] || bad "no picture for the screenshot $shot"
done
for s in 32 48 64 128 256; do
  f="$root/usr/share/icons/hicolor/${s}x$s/apps/lanto.png"
  dims=$(file -b "$f" | grep -o '[0-9]* x [0-9]*' || true)
  [ "$dims" = "$s x $s" ] || bad "icon $f is '$dims'"
done

step "manual pages"
for page in usr/share/man/man1/lanto.1.gz usr/share/man/ru/man1/lanto.1.gz; do
  zcat "$root/$page" >"$work/page.1"
  mandoc -T lint -W warning "$work/page.1" || bad "mandoc: $page"
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$work/page.1" 2>&1 >/dev/null || true)
  [ -z "$warnings" ] || bad "man -l $page: $warnings"
done

# The package's /usr over the system's, in this mount namespace only.
mount --make-rprivate /
mount -t overlay overlay -o "lowerdir=$root/usr:/usr" /usr
step "installed paths"
[ "$(command -v lanto)" = /usr/bin/lanto ] || bad "lanto is not on PATH"
man -w lanto | grep -qx /usr/share/man/man1/lanto.1.gz || bad "man -w lanto: $(man -w lanto 2>&1)"
LANGUAGE=ru man -L ru -w lanto | grep -qx /usr/share/man/ru/man1/lanto.1.gz || bad "the Russian page"
step "lanto version: $(lanto version)"
[ "$(lanto version)" = "lanto v$(dpkg-deb -f "$deb" Version)" ] || bad "version differs from the package's"

step "systemd user unit"
unit=/usr/lib/systemd/user/lanto.service
systemd-analyze verify "$unit" || bad "systemd-analyze verify"
systemd-analyze security --offline=true --threshold=30 "$unit" | tail -1 || bad "exposure above 3.0"

step "lanto serve answers /api/ping"
ip link set lo up
home="$work/home"
mkdir -p "$home/.config/lanto"
printf 'listen = "127.0.0.1:9231"\nupdate_url = ""\n' >"$home/.config/lanto/config.toml"
HOME=$home XDG_CONFIG_HOME=$home/.config XDG_CACHE_HOME=$home/.cache lanto serve 2>"$work/serve.log" &
pid=$!
ping=""
for _ in $(seq 100); do
  ping=$(curl -sf http://127.0.0.1:9231/api/ping || true)
  [ -n "$ping" ] && break
  sleep 0.1
done
kill "$pid" 2>/dev/null || true
wait "$pid" 2>/dev/null || true
[ "$ping" = lanto ] || bad "no ping answer: '$ping'; $(tail -3 "$work/serve.log")"

step "release archive"
archive="$out/lanto-linux-amd64.tar.gz"
[ "$(tar -tzvf "$archive" | awk '{print $1, $6}' | sort)" = "$(printf -- '-rwxr-xr-x lanto/lanto\ndrwxr-xr-x lanto/')" ] ||
  bad "archive layout: $(tar -tzvf "$archive")"
openssl pkeyutl -verify -rawin -pubin -inkey "$work/public.pem" -in "$archive" \
  -sigfile "$archive.sig" >/dev/null || bad "signature"

[ $fail = 0 ] && echo "release check: ok"
exit $fail
