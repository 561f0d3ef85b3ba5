#!/usr/bin/env bash
# Builds lanto and starts the service (Ctrl+C stops it).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset default >/dev/null
cmake --build --preset default --target lanto
exec ./build/src/lanto serve
