#!/usr/bin/env bash
# Compares the HTTP client with the curl command line on loopback: 200 sequential GETs of
# a small JSON document and 8 parallel 256 MiB downloads to files. Each contender runs
# RUNS times (default 3) in its own process under /usr/bin/time; the script prints the
# median wall time and peak resident memory of each, and the ratios client/curl.
# Usage: bench/http_bench.sh [path/to/http_bench]
set -euo pipefail
bench=${1:-build/bench/http_bench}
runs=${RUNS:-3}
work=$(mktemp -d)
trap 'exec 3>&-; rm -rf "$work"' EXIT

source "$(dirname "$0")/lib.sh"
start_http_server "$bench"
BEFORE_RUN='rm -rf "$work/dl"; mkdir -p "$work/dl"'

small_curl_args=()
for _ in $(seq 200); do small_curl_args+=(-o /dev/null "$base/small.json"); done
big_curl_args=()
for i in $(seq 0 7); do big_curl_args+=(-o "$work/dl/file$i" "$base/big"); done

for _ in $(seq "$runs"); do
  measure small_client "$bench" small "$base/small.json" 200
  measure small_curl curl -s "${small_curl_args[@]}"
  measure big_client "$bench" big "$base/big" 8 "$work/dl"
  measure big_curl curl -s --no-progress-meter --parallel --parallel-max 8 "${big_curl_args[@]}"
done

printf '%-34s %12s %14s\n' "case (median of $runs)" "seconds" "peak RSS KiB"
for name in small_client small_curl big_client big_curl; do
  printf '%-34s %12.3f %14d\n' "$name" "$(median "$work/$name" 1)" "$(median "$work/$name" 2)"
done
for case in small big; do
  t=$(echo "$(median "$work/${case}_client" 1) / $(median "$work/${case}_curl" 1)" | bc -l)
  m=$(echo "$(median "$work/${case}_client" 2) / $(median "$work/${case}_curl" 2)" | bc -l)
  printf '%s: time client/curl %.2f, peak memory client/curl %.2f\n' "$case" "$t" "$m"
done
