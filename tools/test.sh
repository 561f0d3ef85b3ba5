#!/usr/bin/env bash
# Checks the house style, then builds and runs every test: the normal build
# (and the release made from it: package, archive, validators), then under
# asan+ubsan and tsan.
# Then every fuzz target for a short time (LANTO_FUZZ_SECS, default 10; 0 skips).
# Usage: tools/test.sh [preset...]   (default: default asan tsan; LANTO_STYLE=0 skips the style)
set -euo pipefail
cd "$(dirname "$0")/.."
presets=("$@")
[ ${#presets[@]} -gt 0 ] || presets=(default asan tsan)
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"
if [ "${LANTO_STYLE:-1}" != 0 ]; then
  cmake --preset default >/dev/null  # compile_commands.json for the naming check
  ./tools/style.sh build
fi
for p in "${presets[@]}"; do
  echo "== $p"
  cmake --preset "$p" >/dev/null
  cmake --build --preset "$p"
  # Tests run side by side (each picks its own ports, swarms and displays):
  # as many as the machine has cores, up to six (heavy tests take more slots).
  ctest --preset "$p" -j"$(( $(nproc) < 6 ? $(nproc) : 6 ))" --timeout 900
  if [ "$p" = default ]; then
    echo "== release"
    ./tools/release/check.sh
  fi
done
if [ "${LANTO_FUZZ_SECS:-10}" != 0 ]; then
  echo "== fuzz"
  ./fuzz/run.sh "${LANTO_FUZZ_SECS:-10}"
fi
