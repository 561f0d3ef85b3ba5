#!/usr/bin/env bash
# Builds and runs every test: the normal build, then under asan+ubsan and tsan.
# Usage: tools/test.sh [preset...]   (default: default asan tsan)
set -euo pipefail
cd "$(dirname "$0")/.."
presets=("$@")
[ ${#presets[@]} -gt 0 ] || presets=(default asan tsan)
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"
for p in "${presets[@]}"; do
  echo "== $p"
  cmake --preset "$p" >/dev/null
  cmake --build --preset "$p"
  ctest --preset "$p" -j2 --timeout 600
done
