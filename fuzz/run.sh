#!/usr/bin/env bash
# Builds the libFuzzer targets (the `fuzz` preset: clang 19, AddressSanitizer
# and UBSan, coverage on our libraries) and runs each for a bounded time,
# two at once, from its seeds (fuzz/seeds/<name>) and the corpus it grew on
# earlier runs (.cache/fuzz/corpus/<name>). A crash, a leak, a sanitizer
# report, a broken property, an allocation over 256 MiB or a run over 2 GiB
# ends that target with the input kept in .cache/fuzz/crashes/; the script
# then fails. Prints each target's time and executions.
# Usage: fuzz/run.sh [seconds per target, default 60] [target ...]
set -euo pipefail
cd "$(dirname "$0")/.."
secs="${1:-60}"
shift || true
if [ $# -gt 0 ]; then
  targets=("$@")
else
  mapfile -t targets < <(ls fuzz/targets/*_fuzz.cpp | xargs -n1 basename | sed 's/\.cpp$//')
fi
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz
out=.cache/fuzz
mkdir -p "$out/crashes" "$out/logs"

run_one() {
  local t=$1 secs=$2 out=$3
  local corpus="$out/corpus/$t" log="$out/logs/$t.log"
  # Seeds: the target's own, and the tests' fixtures where they are the
  # real-shaped inputs (the tracker pages).
  local seeds=()
  for d in "fuzz/seeds/${t%_fuzz}" $([ "$t" = tracker_pages_fuzz ] && echo tests/trackers/fixtures); do
    [ -d "$d" ] && seeds+=("$d")
  done
  mkdir -p "$corpus"
  local rc=0
  "build-fuzz/fuzz/$t" -max_total_time="$secs" -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=256 \
    -print_final_stats=1 -artifact_prefix="$out/crashes/$t-" "$corpus" "${seeds[@]}" >"$log" 2>&1 || rc=$?
  local runs time
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  time=$(sed -n 's/^Done [0-9]* runs in \([0-9]*\) second.*/\1/p' "$log" | tail -1)
  if [ $rc = 0 ]; then
    printf '%-22s ok      %5s s  %12s runs  corpus %s\n' "$t" "${time:-?}" "${runs:-?}" "$(ls "$corpus" | wc -l)"
  else
    printf '%-22s FAILED  (exit %s), see %s\n' "$t" "$rc" "$log"
    grep -m3 -E 'ERROR|property broken|runtime error' "$log" | sed 's/^/    /'
    return 1
  fi
}
export -f run_one
echo "== ${#targets[@]} targets, ${secs} s each, two at a time"
printf '%s\n' "${targets[@]}" | xargs -P2 -I{} bash -c 'run_one "$@"' _ {} "$secs" "$out"
