#!/usr/bin/env bash
# Requests per second of the catalog routes under load, beside nginx serving
# the same bytes from files, measured in the same run: wrk with 2 threads and
# 32 connections, three alternating rounds of 3 s per URL and server (the
# median ratio and the range), against `lanto serve` as shipped (the
# built-in catalog; only the port is its own) and nginx, both inside a
# loopback-only network namespace. Needs root; installs wrk, nginx-light and bc.
# Usage: bench/http.sh [lanto binary, default build/src/lanto]
set -euo pipefail
cd "$(dirname "$0")/.."
lanto="$(realpath "${1:-build/src/lanto}")"
if [ "${LANTO_HTTP_BENCH_INSIDE:-}" != 1 ]; then
  for p in wrk nginx-light bc; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" ||
      apt-get install -y --no-install-recommends "$p" >/dev/null
  done
  exec unshare -n env LANTO_HTTP_BENCH_INSIDE=1 "$0" "$lanto"
fi
ip link set lo up

work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; sleep 0.2; rm -rf "$work"' EXIT
mkdir -p "$work/cfg/lanto" "$work/cache" "$work/www" "$work/nginx"
cat >"$work/cfg/lanto/config.toml" <<TOML
listen = "127.0.0.1:9200"
TOML
HOME=$work XDG_CONFIG_HOME=$work/cfg XDG_CACHE_HOME=$work/cache "$lanto" serve 2>"$work/lanto.log" &
for _ in $(seq 100); do curl -sf http://127.0.0.1:9200/api/ping >/dev/null && break; sleep 0.1; done

# Each URL's answer, saved for nginx under a path of its own.
urls=(
  "/api/ping"
  "/api/catalog/search?q=%D0%B3%D0%BE%D1%80%D0%BE%D0%B4"
  "/api/catalog/search?q=%D0%B0"
  "/api/catalog/browse?kind=movie"
  "/api/catalog/browse?kind=movie&sort=rating&offset=120"
  "/api/catalog/browse?kind=tv&sort=year&year=2010"
  "/msx/browse/movie?sort=rating"
)
i=0
for u in "${urls[@]}"; do
  curl -sf "http://127.0.0.1:9200$u" -o "$work/www/$i"
  i=$((i + 1))
done
cat >"$work/nginx/nginx.conf" <<CONF
worker_processes 2;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log;
events { worker_connections 1024; }
http {
  access_log off;
  default_type application/json;
  server {
    listen 127.0.0.1:9300;
    root $work/www;
  }
}
CONF
nginx -c "$work/nginx/nginx.conf" -p "$work/nginx"
sleep 0.3

rate() {  # requests/s and p99 of one URL
  wrk -t2 -c32 -d3s --latency "$1" | awk '/Requests\/sec/ {r=$2} /^ +99%/ {p=$2} END {print r, p}'
}
printf "%-56s %8s %10s %8s %10s %8s %6s %s\n" "URL" "bytes" "lanto r/s" "p99" "nginx r/s" "p99" \
  "ratio" "(range of 3)"
i=0
for u in "${urls[@]}"; do
  rows=()
  for _ in 1 2 3; do
    read -r lr lp < <(rate "http://127.0.0.1:9200$u")
    read -r nr np < <(rate "http://127.0.0.1:9300/$i")
    rows+=("$(echo "$lr / $nr" | bc -l) $lr $lp $nr $np")
  done
  # The round with the median ratio, and the lowest and highest ratio.
  mapfile -t sorted < <(printf "%s\n" "${rows[@]}" | sort -g)
  read -r ratio lr lp nr np <<<"${sorted[1]}"
  lo=$(echo "${sorted[0]}" | cut -d' ' -f1) hi=$(echo "${sorted[2]}" | cut -d' ' -f1)
  printf "%-56s %8s %10.0f %8s %10.0f %8s %6.2f (%.2f-%.2f)\n" "$u" "$(stat -c %s "$work/www/$i")" \
    "$lr" "$lp" "$nr" "$np" "$ratio" "$lo" "$hi"
  i=$((i + 1))
done
nginx -c "$work/nginx/nginx.conf" -p "$work/nginx" -s stop
