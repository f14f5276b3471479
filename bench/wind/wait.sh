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
# Each output replaces the file of the run before, as a user's rerun does;
# windfx's PPM runs are timed writing a new file too, since replacing a file
# frees the old one's blocks, which on a file system mounted with `discard`
# costs about as much as filtering the photograph on every processor.
#
#   bench/wind/wait.sh [BUILD_DIR]      (default: build)
#   RUNS=N     timed runs per command (default 5)
#   CPUS=LIST  every command on these processors only (taskset -c LIST),
#              e.g. CPUS=0,1 for the figures of a two-core machine
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build}
runs=${RUNS:-5}
pin=${CPUS:+taskset -c $CPUS }

for tool in hyperfine vips cmp ${CPUS:+taskset}; do
  command -v "$tool" >/dev/null || { echo "wait.sh: needs $tool (Debian: hyperfine, libvips-tools, util-linux)" >&2; exit 1; }
done
for program in "$build/mvhost" "$build/windfx" "$build/bench/wind_bench_images"; do
  [ -x "$program" ] || { echo "wait.sh: $program is not built" >&2; exit 1; }
done

tmp=$(mktemp -d "${TMPDIR:-/tmp}/wind-wait-XXXXXX")
trap 'rm -rf "$tmp"' EXIT
export XDG_CONFIG_HOME="$tmp/config"
"$build/bench/wind_bench_images" samples/astronaut.png "$tmp/photo.ppm" "$tmp/page.ppm" "$tmp/gradient.ppm"
flags="--method wind --direction right --quiet"

# Runs `hyperfine` on the commands, each given as NAME COMMAND (run on the
# processors of CPUS), with `rm -f NEW` before each run of a command that
# writes the file NEW when NEW is set; prints one table row each: mean and
# spread in milliseconds, and the time relative to the first.
table() {
  local csv="$tmp/times.csv" args=()
  while [ $# -gt 0 ]; do
    [ -n "${NEW:-}" ] && args+=(--prepare "rm -f $NEW")
    args+=(-n "$1" "$pin$2")
    shift 2
  done
  hyperfine -N --style none --warmup 1 --runs "$runs" --export-csv "$csv" "${args[@]}" >/dev/null
  tail -n +2 "$csv" | awk -F, '
    { name[NR] = $1; mean[NR] = $2 * 1000; sd[NR] = $3 * 1000 }
    END {
      for (i = 1; i <= NR; ++i)
        printf "| `%s` | %.0f ± %.0f | %.2f |\n", name[i], mean[i], sd[i], mean[i] / mean[1]
    }'
}

echo "# The wait a user feels, $($pin nproc) of $(nproc --all) processors, $(date -u +%Y-%m-%d)"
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
  table "vips copy in.png out.png" "vips copy $tmp/$image.png $tmp/vips.png" \
    "mvhost apply in.png out.png" "$build/mvhost apply $tmp/$image.png $tmp/host.png $flags" \
    "windfx in.png out.png" "$build/windfx $tmp/$image.png $tmp/fx.png $flags"
  table "mvhost apply in.ppm out.ppm" "$build/mvhost apply $ppm $tmp/host.ppm $flags" \
    "mvhost apply in.jpg out.jpg" "$build/mvhost apply $tmp/$image.jpg $tmp/host.jpg $flags"
  table "windfx in.ppm out.ppm --threads 1" "$build/windfx $ppm $tmp/one.ppm $flags --threads 1" \
    "windfx in.ppm out.ppm" "$build/windfx $ppm $tmp/all.ppm $flags"
  NEW="$tmp/new.ppm" table "windfx in.ppm new.ppm --threads 1" "$build/windfx $ppm $tmp/new.ppm $flags --threads 1" \
    "windfx in.ppm new.ppm" "$build/windfx $ppm $tmp/new.ppm $flags"
done
