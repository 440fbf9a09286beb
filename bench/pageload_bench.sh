#!/usr/bin/env bash
# Start-up, memory and page loads against a raw WebKitGTK program (bench/pageload): each
# contender is started on a page that reports the time at which it has loaded, measured
# from just before the process started, with the process's peak resident memory.
#  - start-up: a page without modules;
#  - modules: a page that imports 1,000 small script modules from the app's own scheme
#    (ours: the app scheme handler; raw: a custom scheme reading the same files).
# Each contender runs RUNS times (default 5); the script prints medians and ratios.
# Needs a display: without DISPLAY it starts Xvfb (and a session bus) itself.
# Usage: bench/pageload_bench.sh [path/to/ondrel_bench] [path/to/webkit_pageload]
set -euo pipefail
source "$(dirname "$0")/lib.sh"
need_display_and_bus "$0" "$@"
host=$(realpath "${1:-build/bench/ondrel_bench}")
raw=$(realpath "${2:-build/bench/webkit_pageload}")
runs=${RUNS:-5}
here="$(cd "$(dirname "$0")" && pwd)"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# make_app DIR MODULES: the round-trip benchmark's application with a page that imports
# MODULES modules and then reports the time it has loaded.
make_app() {
  local dir=$1 count=$2
  cp -rL "$here/roundtrip/app" "$dir"
  rm -f "$dir/www/index.html"
  mkdir -p "$dir/www/modules"
  cat >"$dir/www/index.html" <<'HTML'
<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>load</title>
<script src="ondrel.js"></script>
<script type="module" src="main.js"></script>
</head><body></body></html>
HTML
  {
    for i in $(seq 0 $((count - 1))); do echo "import {v as v$i} from './m$i.js';"; done
    echo -n "export const total = 0"
    for i in $(seq 0 $((count - 1))); do echo -n " + v$i"; done
    echo ";"
  } >"$dir/www/modules/all.js"
  for i in $(seq 0 $((count - 1))); do echo "export const v = $i;" >"$dir/www/modules/m$i.js"; done
  cat >"$dir/www/main.js" <<'JS'
import {total} from './modules/all.js';
const at = Date.now();
const handlers = window.webkit && window.webkit.messageHandlers;
if (handlers && handlers.raw) {
  handlers.raw.postMessage(at);
} else {
  document.addEventListener('deviceready', function () {
    ondrel.exec(null, null, 'Console', 'logLevel', ['LOG', 'LOADED at=' + at + ' total=' + total]);
    ondrel.exec(null, null, 'Bench', 'finish', []);
  });
}
JS
}

# run_one NAME COMMAND...: one run; appends "milliseconds-to-loaded peak-KiB" to $work/NAME.
run_one() {
  local name=$1
  shift
  local start
  start=$(date +%s%3N)
  /usr/bin/time -f "%M" -o "$work/rss" timeout 120 "$@" >"$work/out" 2>&1 || true
  local at
  at=$(sed -n 's/.*LOADED at=\([0-9]*\).*/\1/p; s/^loaded at=\([0-9]*\).*/\1/p' "$work/out" | tail -n 1)
  [ -n "$at" ] || { cat "$work/out" >&2; echo "$name did not report" >&2; exit 1; }
  echo "$((at - start)) $(tail -n 1 "$work/rss")" >>"$work/$name"
}

for modules in 0 1000; do
  make_app "$work/app$modules" "$modules"
  for _ in $(seq "$runs"); do
    run_one "raw$modules" "$raw" "$work/app$modules/www"
    run_one "ours$modules" "$host" run "$work/app$modules" --data-dir "$work/data" --quit-after 100
  done
done

row() {  # row LABEL FILE COLUMN
  printf '%-48s %10s\n' "$1" "$(median "$work/$2" "$3")"
}
ratio() {  # ratio LABEL OURS RAW COLUMN
  printf '%s ours/raw %.2f\n' "$1" "$(echo "$(median "$work/$2" "$4") / $(median "$work/$3" "$4")" | bc -l)"
}
echo "medians of $runs runs"
row "start to page loaded, ours (ms)" ours0 1
row "start to page loaded, raw WebKitGTK (ms)" raw0 1
ratio "start-up time" ours0 raw0 1
row "peak memory of the process, ours (KiB)" ours0 2
row "peak memory of the process, raw WebKitGTK (KiB)" raw0 2
ratio "memory" ours0 raw0 2
row "start to 1,000 modules loaded, ours (ms)" ours1000 1
row "start to 1,000 modules loaded, raw WebKitGTK (ms)" raw1000 1
ratio "1,000 modules" ours1000 raw1000 1
