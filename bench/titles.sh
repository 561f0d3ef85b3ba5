#!/usr/bin/env bash
# Release-title analysis beside the npm parse-torrent-title, on the same
# titles (the tracker fixtures' and generated variants), in one run: five
# alternating rounds of at least a second each; medians, spread and ratio.
# Usage: bench/titles.sh (after a build of bench_titles)
set -euo pipefail
cd "$(dirname "$0")/.."
bash bench/peers/install.sh >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
build/bench/bench_titles --write "$work/titles.txt"
ours=() theirs=()
for _ in 1 2 3 4 5; do
  ours+=("$(build/bench/bench_titles "$work/titles.txt" | cut -d' ' -f1)")
  # The script runs from the peers' folder, where its import resolves.
  theirs+=("$(node .cache/bench-peers/titles.mjs "$work/titles.txt" | cut -d' ' -f1)")
done
median() { printf "%s\n" "$@" | sort -n | sed -n 3p; }
range() { printf "%s\n" "$@" | sort -n | sed -n '1p;$p' | paste -sd- ; }
mo=$(median "${ours[@]}") mt=$(median "${theirs[@]}")
printf "%-22s %12s %s\n" "analyser" "titles/s" "(median of 5; range)"
printf "%-22s %12s (%s)\n" "lanto" "$mo" "$(range "${ours[@]}")"
printf "%-22s %12s (%s)\n" "parse-torrent-title" "$mt" "$(range "${theirs[@]}")"
echo "ratio lanto / parse-torrent-title = $(echo "scale=2; $mo / $mt" | bc) (goal >= 5)"
