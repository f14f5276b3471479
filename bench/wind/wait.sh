#!/usr/bin/env bash
# The wait a user feels: whole runs from file to file, with hyperfine, on a
# 12.6-megapixel photograph-like image (the sample tiled) and a 12-megapixel
# graphic of wide gradients:
#   PNG to PNG      mvhost apply and windfx (filter included) against
#                   `vips copy` of the same PNG, which only decodes and
#                   encodes it
#   JPEG to JPEG    mvhost apply, against mvhost's own PPM to PPM run
#   PPM to PPM      windfx on every processor against windfx on one
# Every pair of outputs that must agree is compared first.
#
#   bench/wind/wait.sh [BUILD_DIR]      (default: build)
#   RUNS=N   timed runs per command (default 5)
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build}
runs=${RUNS:-5}

for tool in hyperfine vips cmp; do
  command -v "$tool" >/dev/null || { echo "wait.sh: needs $tool (Debian: hyperfine, libvips-tools)" >&2; exit 1; }
done
for program in "$build/mvhost" "$build/windfx" "$build/bench/wind_bench_images"; do
  [ -x "$program" ] || { echo "wait.sh: $program is not built" >&2; exit 1; }
done

tmp=$(mktemp -d "${TMPDIR:-/tmp}/wind-wait-XXXXXX")
trap 'rm -rf "$tmp"' EXIT
export XDG_CONFIG_HOME="$tmp/config"
"$build/bench/wind_bench_images" samples/astronaut.png "$tmp/photo.ppm" "$tmp/page.ppm" "$tmp/gradient.ppm"
flags="--method wind --direction right --quiet"

# Runs `hyperfine` on the named commands and prints one table row each:
# mean and spread in milliseconds, and the time relative to the first.
table() {
  local csv="$tmp/times.csv"
  hyperfine -N --style none --warmup 1 --runs "$runs" --export-csv "$csv" "$@" >/dev/null
  tail -n +2 "$csv" | awk -F, '
    { name[NR] = $1; mean[NR] = $2 * 1000; sd[NR] = $3 * 1000 }
    END {
      for (i = 1; i <= NR; ++i)
        printf "| `%s` | %.0f ± %.0f | %.2f |\n", name[i], mean[i], sd[i], mean[i] / mean[1]
    }'
}

echo "# The wait a user feels, $(nproc) processors, $(date -u +%Y-%m-%d)"
for image in photo gradient; do
  ppm="$tmp/$image.ppm"
  vips copy "$ppm" "$tmp/$image.png"
  vips copy "$ppm" "$tmp/$image.jpg[Q=92]"
  "$build/mvhost" apply "$tmp/$image.png" "$tmp/host.png" $flags
  "$build/windfx" "$tmp/$image.png" "$tmp/fx.png" $flags
  cmp -s "$tmp/host.png" "$tmp/fx.png" || { echo "wait.sh: windfx's PNG differs from mvhost's" >&2; exit 1; }
  "$build/windfx" "$ppm" "$tmp/one.ppm" $flags --threads 1
  "$build/windfx" "$ppm" "$tmp/all.ppm" $flags
  cmp -s "$tmp/one.ppm" "$tmp/all.ppm" || { echo "wait.sh: windfx's threads disagree" >&2; exit 1; }

  echo
  echo "## $image ($(head -c 20 "$ppm" | sed -n 2p) pixels), wind right"
  echo
  echo "| command | mean [ms] | relative |"
  echo "|:---|---:|---:|"
  table -n "vips copy in.png out.png" "vips copy $tmp/$image.png $tmp/vips.png" \
    -n "mvhost apply in.png out.png" "$build/mvhost apply $tmp/$image.png $tmp/host.png $flags" \
    -n "windfx in.png out.png" "$build/windfx $tmp/$image.png $tmp/fx.png $flags"
  table -n "mvhost apply in.ppm out.ppm" "$build/mvhost apply $ppm $tmp/host.ppm $flags" \
    -n "mvhost apply in.jpg out.jpg" "$build/mvhost apply $tmp/$image.jpg $tmp/host.jpg $flags"
  table -n "windfx in.ppm out.ppm --threads 1" "$build/windfx $ppm $tmp/one.ppm $flags --threads 1" \
    -n "windfx in.ppm out.ppm" "$build/windfx $ppm $tmp/all.ppm $flags"
done
