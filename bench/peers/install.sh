#!/usr/bin/env bash
# Installs the comparison peers (npm) into .cache/bench-peers.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
dest="$here/../../.cache/bench-peers"
mkdir -p "$dest"
cp -r "$here/package.json" "$here/webrtc-stub" "$dest/"
cd "$dest"
[ -x node_modules/.bin/peerflix ] && [ -x node_modules/.bin/webtorrent ] && exit 0
npm install --ignore-scripts --no-audit --no-fund --loglevel=error
