#!/usr/bin/env bash
# Compares a download through the FileTransfer service (HTTP client, file sink, progress
# answers through the bridge) with the curl command line fetching the same loopback URL:
# SIZE bytes (default 1 GiB). Each contender runs RUNS times (default 3) in its own process
# under /usr/bin/time; the script prints the median wall time and peak resident memory, and
# the ratios ours/curl.
# Usage: bench/file_bench.sh [path/to/file_bench] [path/to/http_bench]
set -euo pipefail
bench=${1:-build/bench/file_bench}
server=${2:-build/bench/http_bench}
runs=${RUNS:-3}
size=${SIZE:-1073741824}
work=$(mktemp -d)
trap 'exec 3>&-; rm -rf "$work"' EXIT

source "$(dirname "$0")/lib.sh"
start_http_server "$server"
url="$base/bytes/$size"
BEFORE_RUN='rm -f "$work/curl.bin"'

for _ in $(seq "$runs"); do
  measure transfer "$bench" download "$url"
  measure curl curl -s --no-progress-meter -o "$work/curl.bin" "$url"
done

printf '%-34s %12s %14s\n' "download of $size bytes (median of $runs)" "seconds" "peak RSS KiB"
for name in transfer curl; do
  printf '%-34s %12.3f %14d\n' "$name" "$(median "$work/$name" 1)" "$(median "$work/$name" 2)"
done
printf 'time transfer/curl %.2f, peak memory transfer/curl %.2f\n' \
  "$(echo "$(median "$work/transfer" 1) / $(median "$work/curl" 1)" | bc -l)" \
  "$(echo "$(median "$work/transfer" 2) / $(median "$work/curl" 2)" | bc -l)"
