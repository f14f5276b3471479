#!/usr/bin/env bash
# A folder of small images through windfx, with hyperfine: 64 one-megapixel
# PNGs (1024 x 1024 crops of the sample tiled to a photograph's size) to
# PNG, on every processor (several images side by side) against one
# processor (taskset -c 0: the PNG writer's threads held to it too).
# The outputs of the two runs, and those of each image filtered alone, are
# compared first.
#
#   bench/wind/batch.sh [BUILD_DIR]      (default: build)
#   RUNS=N     timed runs per command (default 5)
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build}
runs=${RUNS:-5}

for tool in hyperfine vips cmp taskset; do
  command -v "$tool" >/dev/null || { echo "batch.sh: needs $tool (Debian: hyperfine, libvips-tools, util-linux)" >&2; exit 1; }
done
for program in "$build/windfx" "$build/bench/wind_bench_images"; do
  [ -x "$program" ] || { echo "batch.sh: $program is not built" >&2; exit 1; }
done

tmp=$(mktemp -d "${TMPDIR:-/tmp}/wind-batch-XXXXXX")
trap 'rm -rf "$tmp"' EXIT
"$build/bench/wind_bench_images" samples/astronaut.png "$tmp/photo.ppm" "$tmp/page.ppm" "$tmp/gradient.ppm"
mkdir "$tmp/in"
for i in $(seq 0 63); do
  vips crop "$tmp/photo.ppm" "$tmp/in/$i.png" $(((i * 97) % 3000)) $(((i * 53) % 2000)) 1024 1024
done
flags="--method wind --direction right --quiet"

"$build/windfx" "$tmp"/in/*.png --out-dir "$tmp/all" $flags
"$build/windfx" "$tmp"/in/*.png --out-dir "$tmp/one" $flags --threads 1
for i in $(seq 0 63); do
  "$build/windfx" "$tmp/in/$i.png" "$tmp/alone.png" $flags
  cmp -s "$tmp/alone.png" "$tmp/all/$i.png" && cmp -s "$tmp/alone.png" "$tmp/one/$i.png" ||
    { echo "batch.sh: image $i differs between the batch and alone" >&2; exit 1; }
done

echo "# 64 one-megapixel PNGs to PNG, $(nproc) processors, $(date -u +%Y-%m-%d)"
echo
echo "| command | mean [ms] | relative |"
echo "|:---|---:|---:|"
hyperfine -N --style none --warmup 1 --runs "$runs" --export-csv "$tmp/times.csv" \
  -n "taskset -c 0 windfx in/*.png --out-dir out" "taskset -c 0 $build/windfx $(echo "$tmp"/in/*.png) --out-dir $tmp/one $flags" \
  -n "windfx in/*.png --out-dir out" "$build/windfx $(echo "$tmp"/in/*.png) --out-dir $tmp/all $flags" >/dev/null
tail -n +2 "$tmp/times.csv" | awk -F, '
  { name[NR] = $1; mean[NR] = $2 * 1000; sd[NR] = $3 * 1000 }
  END {
    for (i = 1; i <= NR; ++i)
      printf "| `%s` | %.0f ± %.0f | %.2f |\n", name[i], mean[i], sd[i], mean[i] / mean[1]
  }'
