#!/usr/bin/env bash
# Installs the comparison peers (npm) into .cache/bench-peers.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
dest="$here/../../.cache/bench-peers"
mkdir -p "$dest"
cp -r "$here/package.json" "$here/webrtc-stub" "$here/titles.mjs" "$dest/"
cd "$dest"
# Re-runs resolve again when package.json changed (npm install is a no-op otherwise).
npm install --ignore-scripts --no-audit --no-fund --loglevel=error
