#!/usr/bin/env bash
# Compares page-to-plugin-to-page round trips through the whole stack (the host running
# bench/roundtrip/app, whose page calls an echo plugin and waits for each answer) with a raw
# WebKitGTK program doing the same exchange (postMessage to a C handler that answers with
# evaluate_javascript). Each page times 3000 round trips after a warm-up; each contender
# runs RUNS times (default 5); the script prints the medians and the ratio ours/raw.
# Needs a display: without DISPLAY it starts Xvfb (and a session bus) itself.
# Usage: bench/roundtrip_bench.sh [path/to/ondrel_bench] [path/to/webkit_roundtrip]
set -euo pipefail
export NO_AT_BRIDGE=1 GTK_A11Y=none
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" bash "$0" "$@"
fi
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
  exec dbus-run-session -- bash "$0" "$@"
fi
host=${1:-build/bench/ondrel_bench}
raw=${2:-build/bench/webkit_roundtrip}
runs=${RUNS:-5}
app="$(cd "$(dirname "$0")" && pwd)/roundtrip/app"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source "$(dirname "$0")/lib.sh"

# The milliseconds a page reported for its 3000 round trips, from "... ms=T".
milliseconds() { sed -n 's/.*roundtrips=[0-9]* ms=\([0-9.]*\).*/\1/p' "$1" | tail -n 1; }

for _ in $(seq "$runs"); do
  timeout 120 "$raw" 3000 >"$work/raw.out" 2>/dev/null
  echo "$(milliseconds "$work/raw.out")" >>"$work/raw"
  timeout 120 "$host" run "$app" --data-dir "$work/data" --quit-after 100 \
    >/dev/null 2>"$work/ours.err" || true
  ms=$(milliseconds "$work/ours.err")
  [ -n "$ms" ] || { cat "$work/ours.err" >&2; echo "the host did not report" >&2; exit 1; }
  echo "$ms" >>"$work/ours"
done

raw_ms=$(median "$work/raw" 1)
ours_ms=$(median "$work/ours" 1)
printf '%-44s %10s %16s\n' "3000 round trips (median of $runs)" "ms" "round trips/s"
printf '%-44s %10.1f %16.0f\n' "ours: page -> bridge -> echo plugin -> page" "$ours_ms" \
  "$(echo "3000000 / $ours_ms" | bc -l)"
printf '%-44s %10.1f %16.0f\n' "raw WebKitGTK: postMessage -> C -> evaluate" "$raw_ms" \
  "$(echo "3000000 / $raw_ms" | bc -l)"
printf 'time per round trip ours/raw %.2f\n' "$(echo "$ours_ms / $raw_ms" | bc -l)"
