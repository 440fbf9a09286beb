#!/usr/bin/env bash
# Compares page-to-plugin-to-page round trips through the whole stack (the host running
# bench/roundtrip/app, whose page calls an echo plugin and waits for each answer) with a raw
# WebKitGTK program doing the same exchange (postMessage to a C handler that answers with
# evaluate_javascript). Each page times 3000 round trips after a warm-up, then a burst of
# 5000 calls posted at once until all are answered. The host's page then reads a 64 MiB
# file as an ArrayBuffer through the File plugin and through fetch() from the app scheme,
# gets 64 MiB from a loopback server through the native HTTP plugin (response type
# "arraybuffer") and a 50 MB JSON value as a plugin's answer, against fetch() + JSON.parse
# of the same text. Each contender runs RUNS times (default 5); the script prints medians
# and ratios. Then the host process's own peak resident memory (not its web process's):
# runs that only read the file as an ArrayBuffer against runs that read nothing.
# Needs a display: without DISPLAY it starts Xvfb (and a session bus) itself.
# Usage: bench/roundtrip_bench.sh [path/to/ondrel_bench] [path/to/webkit_roundtrip]
#                                 [path/to/http_bench]
set -euo pipefail
source "$(dirname "$0")/lib.sh"
need_display_and_bus "$0" "$@"
host=${1:-build/bench/ondrel_bench}
raw=${2:-build/bench/webkit_roundtrip}
server=${3:-build/bench/http_bench}
runs=${RUNS:-5}
work=$(mktemp -d)
trap 'exec 3>&- 2>/dev/null || true; rm -rf "$work"' EXIT
cp -rL "$(dirname "$0")/roundtrip/app" "$work/app"
app="$work/app"
size=$((64 * 1024 * 1024))
head -c "$size" /dev/urandom >"$app/www/big.bin"
python3 - "$app/www/big.json" <<'PY'
import json, sys
items = [{"id": i, "name": "item %d" % i, "tags": ["red", "green", "blue"][: i % 3 + 1],
          "value": i * 1.25, "ok": i % 2 == 0, "note": None} for i in range(420000)]
with open(sys.argv[1], "w") as out:
    json.dump({"items": items, "count": len(items)}, out)
PY
start_http_server "$server"
echo "$base/bytes/$size" >"$app/www/server.txt"

# field FILE PATTERN: the number after PATTERN on the last line of FILE that has it.
field() { sed -n "s/.*$2\([0-9.]*\).*/\1/p" "$1" | tail -n 1; }

for _ in $(seq "$runs"); do
  timeout 120 "$raw" 3000 5000 >"$work/raw.out" 2>/dev/null
  field "$work/raw.out" 'roundtrips=[0-9]* ms=' >>"$work/raw"
  field "$work/raw.out" 'burst=[0-9]* ms=' >>"$work/raw_burst"
  timeout 300 "$host" run "$app" --data-dir "$work/data" --quit-after 280 \
    >/dev/null 2>"$work/ours.err" || true
  ms=$(field "$work/ours.err" 'roundtrips=[0-9]* ms=')
  [ -n "$ms" ] || { cat "$work/ours.err" >&2; echo "the host did not report" >&2; exit 1; }
  echo "$ms" >>"$work/ours"
  field "$work/ours.err" 'BURST calls=[0-9]* ms=' >>"$work/ours_burst"
  for phase in ARRAYBUFFER HTTPBUFFER JSONANSWER; do
    grep -q "$phase.*same=true" "$work/ours.err" ||
      { grep "$phase" "$work/ours.err" >&2; echo "the $phase phase failed" >&2; exit 1; }
  done
  field "$work/ours.err" 'file_ms=' >>"$work/ours_file"
  field "$work/ours.err" 'ARRAYBUFFER.*fetch_ms=' >>"$work/ours_fetch"
  field "$work/ours.err" 'http_ms=' >>"$work/ours_http"
  field "$work/ours.err" 'HTTPBUFFER.*fetch_ms=' >>"$work/ours_http_fetch"
  field "$work/ours.err" 'answer_ms=' >>"$work/ours_json"
  field "$work/ours.err" 'fetch_parse_ms=' >>"$work/ours_json_fetch"
done

# host_peak_kib COMMAND...: runs COMMAND (at most 120 s) and prints its own peak resident
# memory in KiB, read from its VmHWM while it runs. /usr/bin/time would report the largest of
# the process and the children it reaped, and the host reaps its web process, which holds the
# page's own copy of the bytes.
host_peak_kib() {
  "$@" >/dev/null 2>&1 &
  local pid=$! peak=0 now waited=0
  while kill -0 "$pid" 2>/dev/null; do
    now=$(awk '/^VmHWM:/ { print $2 }' "/proc/$pid/status" 2>/dev/null || true)
    [ -n "$now" ] && peak=$now
    sleep 0.05
    waited=$((waited + 1))
    [ "$waited" -lt 2400 ] || kill "$pid" 2>/dev/null || true
  done
  wait "$pid" || true
  echo "$peak"
}

# Peak resident memory of the host: reading the file as an ArrayBuffer, and nothing.
for _ in $(seq "$runs"); do
  for phase in read none; do
    echo "$phase" >"$app/www/phases.txt"
    host_peak_kib "$host" run "$app" --data-dir "$work/data" --quit-after 100 >>"$work/rss_$phase"
  done
done
rm -f "$app/www/phases.txt"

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

# compare TITLE OURS_LABEL OURS_FILE BASE_LABEL BASE_FILE: two medians and their ratio.
compare() {
  local ours base
  ours=$(median "$3" 1)
  base=$(median "$5" 1)
  printf '%-44s %10s\n' "$1" "ms"
  printf '%-44s %10.1f\n' "$2" "$ours"
  printf '%-44s %10.1f\n' "$4" "$base"
  printf 'time ours/baseline %.2f\n' "$(echo "$ours / $base" | bc -l)"
}
compare "64 MiB arriving in the page (median)" "ours: File readAsArrayBuffer" "$work/ours_file" \
  "fetch() from the app scheme" "$work/ours_fetch"
compare "64 MiB over loopback HTTP (median)" "ours: native HTTP, arraybuffer" "$work/ours_http" \
  "fetch() of 64 MiB from the app scheme" "$work/ours_http_fetch"
compare "50 MB JSON value in the page (median)" "ours: a plugin's answer" "$work/ours_json" \
  "fetch() + JSON.parse of the same text" "$work/ours_json_fetch"
read_kib=$(median "$work/rss_read" 1)
none_kib=$(median "$work/rss_none" 1)
printf 'host process peak RSS reading 64 MiB as an ArrayBuffer %d KiB, reading nothing %d KiB: ' \
  "$read_kib" "$none_kib"
printf '%.2f x the file size above the idle host\n' \
  "$(echo "($read_kib - $none_kib) / ($size / 1024)" | bc -l)"
