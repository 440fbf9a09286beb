#!/usr/bin/env bash
# Compares page-to-plugin-to-page round trips through the whole stack (the host running
# bench/roundtrip/app, whose page calls an echo plugin and waits for each answer) with a raw
# WebKitGTK program doing the same exchange (postMessage to a C handler that answers with
# evaluate_javascript). Each page times 3000 round trips after a warm-up, then a burst of
# 5000 calls posted at once until all are answered. The host's page then reads a 64 MiB
# file as an ArrayBuffer through the File plugin and through fetch() from the app scheme.
# Each contender runs RUNS times (default 5); the script prints medians and ratios.
# Needs a display: without DISPLAY it starts Xvfb (and a session bus) itself.
# Usage: bench/roundtrip_bench.sh [path/to/ondrel_bench] [path/to/webkit_roundtrip]
set -euo pipefail
source "$(dirname "$0")/lib.sh"
need_display_and_bus "$0" "$@"
host=${1:-build/bench/ondrel_bench}
raw=${2:-build/bench/webkit_roundtrip}
runs=${RUNS:-5}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -rL "$(dirname "$0")/roundtrip/app" "$work/app"
app="$work/app"
head -c $((64 * 1024 * 1024)) /dev/urandom >"$app/www/big.bin"

# field FILE PATTERN: the number after PATTERN on the last line of FILE that has it.
field() { sed -n "s/.*$2\([0-9.]*\).*/\1/p" "$1" | tail -n 1; }

for _ in $(seq "$runs"); do
  timeout 120 "$raw" 3000 5000 >"$work/raw.out" 2>/dev/null
  field "$work/raw.out" 'roundtrips=[0-9]* ms=' >>"$work/raw"
  field "$work/raw.out" 'burst=[0-9]* ms=' >>"$work/raw_burst"
  timeout 180 "$host" run "$app" --data-dir "$work/data" --quit-after 160 \
    >/dev/null 2>"$work/ours.err" || true
  ms=$(field "$work/ours.err" 'roundtrips=[0-9]* ms=')
  [ -n "$ms" ] || { cat "$work/ours.err" >&2; echo "the host did not report" >&2; exit 1; }
  echo "$ms" >>"$work/ours"
  field "$work/ours.err" 'BURST calls=[0-9]* ms=' >>"$work/ours_burst"
  grep -q 'ARRAYBUFFER.*same=true' "$work/ours.err" ||
    { grep ARRAYBUFFER "$work/ours.err" >&2; echo "the ArrayBuffer phase failed" >&2; exit 1; }
  field "$work/ours.err" 'file_ms=' >>"$work/ours_file"
  field "$work/ours.err" 'fetch_ms=' >>"$work/ours_fetch"
done

# rates TITLE UNIT CALLS OURS_LABEL OURS_MS RAW_LABEL RAW_MS: the two timings of CALLS calls
# with their rates per second.
rates() {
  printf '%-44s %10s %16s\n' "$1" "ms" "$2"
  printf '%-44s %10.1f %16.0f\n' "$4" "$5" "$(echo "$3 * 1000 / $5" | bc -l)"
  printf '%-44s %10.1f %16.0f\n' "$6" "$7" "$(echo "$3 * 1000 / $7" | bc -l)"
}

raw_ms=$(median "$work/raw" 1)
ours_ms=$(median "$work/ours" 1)
rates "3000 round trips (median of $runs)" "round trips/s" 3000 \
  "ours: page -> bridge -> echo plugin -> page" "$ours_ms" \
  "raw WebKitGTK: postMessage -> C -> evaluate" "$raw_ms"
printf 'time per round trip ours/raw %.2f\n' "$(echo "$ours_ms / $raw_ms" | bc -l)"

raw_burst=$(median "$work/raw_burst" 1)
ours_burst=$(median "$work/ours_burst" 1)
rates "5000 calls posted at once (median)" "calls/s" 5000 \
  "ours: one message per task past 16 calls" "$ours_burst" \
  "raw WebKitGTK: one evaluate per answer" "$raw_burst"
printf 'burst rate ours/raw %.2f\n' "$(echo "$raw_burst / $ours_burst" | bc -l)"

file_ms=$(median "$work/ours_file" 1)
fetch_ms=$(median "$work/ours_fetch" 1)
printf '%-44s %10s\n' "64 MiB arriving in the page (median)" "ms"
printf '%-44s %10.1f\n' "ours: File readAsArrayBuffer" "$file_ms"
printf '%-44s %10.1f\n' "fetch() from the app scheme" "$fetch_ms"
printf 'time ours/fetch %.2f\n' "$(echo "$file_ms / $fetch_ms" | bc -l)"
