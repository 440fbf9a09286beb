#!/usr/bin/env bash
# Compares the camera's picture pipeline with ImageMagick on a 12-megapixel JPEG with EXIF
# orientation 6: made upright, fitted into 1920 x 1920, encoded at quality 80 with its EXIF.
# Each contender runs RUNS times (default 5) in its own process under /usr/bin/time; the
# script prints the median wall time and peak resident memory, and the ratios ours/convert.
# Usage: bench/camera_bench.sh [path/to/camera_bench]
set -euo pipefail
bench=${1:-build/bench/camera_bench}
runs=${RUNS:-5}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$bench" fixture "$work/in.jpg"

source "$(dirname "$0")/lib.sh"

for _ in $(seq "$runs"); do
  measure ours "$bench" process "$work/in.jpg" "$work/ours.jpg"
  measure convert convert "$work/in.jpg" -auto-orient -resize 1920x1920 -quality 80 \
    "$work/convert.jpg"
done

ours_t=$(median "$work/ours" 1); ours_m=$(median "$work/ours" 2)
im_t=$(median "$work/convert" 1); im_m=$(median "$work/convert" 2)
printf '%-10s %10s %12s %10s\n' contender seconds "peak KiB" output
printf '%-10s %10.3f %12d %10s\n' camera "$ours_t" "$ours_m" "$(identify -format %wx%h "$work/ours.jpg")"
printf '%-10s %10.3f %12d %10s\n' convert "$im_t" "$im_m" "$(identify -format %wx%h "$work/convert.jpg")"
printf 'ratio camera/convert: time %.2f, memory %.2f\n' \
  "$(echo "$ours_t / $im_t" | bc -l)" "$(echo "$ours_m / $im_m" | bc -l)"
