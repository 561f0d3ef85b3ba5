#!/usr/bin/env bash
# Makes a release from the shipped build (the default preset: -O2 with debug
# info), into OUT (default dist/):
#   lanto_<version>_amd64.deb          the Debian package (stripped);
#   lanto-linux-amd64.tar.gz (+ .sig)  the self-update's archive and its
#                                      Ed25519 signature;
#   lanto.debug                        the debug info, kept aside (found by
#                                      the executable's build id);
#   screenshots/                       the pictures the AppStream metadata
#                                      names, to publish under /screenshots/.
# Usage: tools/release/make.sh KEYFILE [OUT]
#   KEYFILE is the private release key (tools/release/keygen).
set -euo pipefail
if [ $# -lt 1 ] || [ $# -gt 2 ]; then
  echo "usage: tools/release/make.sh <private key file> [out folder]" >&2
  exit 2
fi
key=$(realpath "$1")
cd "$(dirname "$0")/../.."
out=$(realpath -m "${2:-dist}")
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"

cmake --preset default >/dev/null
cmake --build --preset default --target lanto lanto_package_files
bin=build/src/lanto
mkdir -p "$out"

# A release signed with one key but carrying another is allowed once, to
# change keys; say so, since it is usually a mistake.
built=$(sed -n 's/^LANTO_RELEASE_PUBLIC_KEY:STRING=//p' build/CMakeCache.txt)
signing=$(tools/release/public-key "$key")
if [ "$built" != "$signing" ]; then
  echo "make.sh: note: the program carries the public key $built," >&2
  echo "make.sh: this release is signed with the key of $signing" >&2
fi

objcopy --only-keep-debug "$bin" "$out/lanto.debug"
tools/release/pack "$bin" "$out/lanto-linux-amd64.tar.gz"
tools/release/sign "$key" "$out/lanto-linux-amd64.tar.gz"

# The screens the metainfo shows, rendered from this build.
screens=$(mktemp -d)
trap 'rm -rf "$screens"' EXIT
tools/screens.sh "$screens" >/dev/null
mkdir -p "$out/screenshots"
for name in $(grep -o '/screenshots/[a-z-]*\.png' build/packaging/app.lanto.lanto.metainfo.xml); do
  cp "$screens/$(basename "$name")" "$out/screenshots/"
done

(cd build && cpack -G DEB -B "$out" >/dev/null)
rm -rf "$out/_CPack_Packages"
ls -l "$out"
