#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time.
# Usage: fuzz/run.sh [seconds per target, default 60]
set -euo pipefail
cd "$(dirname "$0")/.."
secs="${1:-60}"
command -v clang++ >/dev/null || { SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO=sudo; $SUDO apt-get install -y --no-install-recommends clang libclang-rt-14-dev; }
out=.cache/fuzz
mkdir -p "$out"
flags=(-std=c++2b -O1 -g -fsanitize=fuzzer,address,undefined -Isrc $(pkg-config --cflags re2))
libs=($(pkg-config --libs re2) -lfmt)
common=(src/base/utf8.cpp src/base/json_writer.cpp)
clang++ "${flags[@]}" fuzz/audio_tracks_fuzz.cpp src/media/tracks.cpp "${common[@]}" "${libs[@]}" -o "$out/audio_tracks_fuzz"
clang++ "${flags[@]}" fuzz/parse_episode_fuzz.cpp src/media/episode.cpp "${common[@]}" "${libs[@]}" -o "$out/parse_episode_fuzz"
mkdir -p "$out/corpus-audio_tracks_fuzz" "$out/corpus-parse_episode_fuzz"
# Seeds: the head of the test video, and a few release file names.
for f in .cache/swarm/video/*.MKV; do [ -f "$f" ] && head -c 65536 "$f" > "$out/corpus-audio_tracks_fuzz/video-head"; done
printf 'Show.S01E05.1080p.mkv\nSeason 2/03.mkv\n[Group] Title - 12 [1080p].mkv\nNCOP1.mkv\n' > "$out/corpus-parse_episode_fuzz/names"
for t in audio_tracks_fuzz parse_episode_fuzz; do
  echo "== $t for ${secs}s"
  # rss_limit bounds memory: a claimed size that got allocated would trip it.
  "$out/$t" -max_total_time="$secs" -rss_limit_mb=512 -max_len=65536 "$out/corpus-$t"
done
