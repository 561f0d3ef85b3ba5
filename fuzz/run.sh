#!/usr/bin/env bash
# Runs the fuzz targets for a bounded time each, under AddressSanitizer and
# UBSan with a memory limit: a crash, a read past the limit or the allocation
# of a claimed size ends the run with an error.
# Usage: fuzz/run.sh [seconds per target, default 60]
#
# The targets use libFuzzer's entry point. Debian 12's clang 14 cannot compile
# the project's std::expected code, so they are built with g++ and driven by
# fuzz/driver.cpp (mutations of seed inputs); a newer clang can link them with
# -fsanitize=fuzzer instead.
set -euo pipefail
cd "$(dirname "$0")/.."
secs="${1:-60}"
out=.cache/fuzz
mkdir -p "$out/seeds"
flags=(-std=c++23 -O1 -g -fsanitize=address,undefined -fno-sanitize-recover=undefined -Isrc $(pkg-config --cflags re2))
libs=($(pkg-config --libs re2) -lfmt)
common=(src/base/utf8.cpp src/base/unicode_tables.cpp src/base/json_writer.cpp fuzz/driver.cpp)
g++ "${flags[@]}" fuzz/audio_tracks_fuzz.cpp src/media/tracks.cpp "${common[@]}" "${libs[@]}" -o "$out/audio_tracks_fuzz"
g++ "${flags[@]}" fuzz/parse_episode_fuzz.cpp src/media/episode.cpp "${common[@]}" "${libs[@]}" -o "$out/parse_episode_fuzz"
# Seeds: the head of a Matroska file made by ffmpeg, and release file names.
if [ ! -s "$out/seeds/head.mkv" ]; then
  ffmpeg -loglevel error -y -f lavfi -i testsrc2=size=64x48:rate=5:duration=1 -f lavfi -i sine=duration=1 \
    -map 0:v -map 1:a -c:v libx264 -c:a aac -metadata:s:a:0 title=Дубляж -metadata:s:a:0 language=rus \
    "$out/seeds/full.mkv"
  head -c 16384 "$out/seeds/full.mkv" > "$out/seeds/head.mkv"
fi
printf 'Show.S01E05.1080p.mkv\nSeason 2/03.mkv\n[Group] Title - 12 [1080p].mkv\nNCOP1.mkv\nСезон 3/Серия 07.avi\n' > "$out/seeds/names.txt"
# Any single allocation over 64 MiB (a claimed size taken at its word) and
# any growth past 1 GiB end the run with a report.
export ASAN_OPTIONS="max_allocation_size_mb=64:allocator_may_return_null=0:hard_rss_limit_mb=1024"
echo "== audio_tracks_fuzz for ${secs}s"; "$out/audio_tracks_fuzz" "$secs" "$out/seeds/head.mkv"
echo "== parse_episode_fuzz for ${secs}s"; "$out/parse_episode_fuzz" "$secs" "$out/seeds/names.txt"
