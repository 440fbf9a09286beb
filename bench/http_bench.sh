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

coproc SERVER { "$bench" serve; }
exec 3>&"${SERVER[1]}"
read -r port <&"${SERVER[0]}"
base="http://127.0.0.1:$port"

# measure NAME COMMAND...: one run, appending "seconds kilobytes" to $work/NAME.
measure() {
  local name=$1
  shift
  rm -f "$work"/dl/* 2>/dev/null || true
  mkdir -p "$work/dl"
  local start end
  start=$(date +%s.%N)
  /usr/bin/time -f "%M" -o "$work/rss" "$@" >/dev/null
  end=$(date +%s.%N)
  echo "$(echo "$end - $start" | bc -l) $(cat "$work/rss")" >>"$work/$name"
}

median() {  # median of column $2 of file $1
  sort -g -k"$2" "$1" | awk -v col="$2" '{ v[NR] = $col } END { print v[int((NR + 1) / 2)] }'
}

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
