#!/usr/bin/env bash
# The house style: clang-format's layout on every C++ file, and clang-tidy's
# checks (.clang-tidy: naming, likely bugs, needless copies, function size)
# on every file the build compiles.
# Usage: tools/style.sh [build folder with compile_commands.json, default build]
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
mapfile -t files < <(git ls-files --cached --others --exclude-standard '*.cpp' '*.hpp')
echo "== clang-format (${#files[@]} files)"
clang-format --dry-run -Werror "${files[@]}"
echo "== clang-tidy"
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! run-clang-tidy-19 -p "$build" -j"$(nproc)" -quiet -clang-tidy-binary clang-tidy-19 \
    -header-filter="$PWD/(src|tests|bench|fuzz)/" "$PWD/(src|tests|bench|fuzz)/" >"$log" 2>&1; then
  grep -E 'error:|warning:' "$log" | sort -u | head -100
  echo "style: clang-tidy found faults (see .clang-tidy)" >&2
  exit 1
fi
echo "style: clean"
