#!/usr/bin/env bash
# What windq7:wind adds to a gegl command that loads a 12.6-megapixel
# photograph-like image (the sample tiled) and saves it again, with
# hyperfine.  A streaked picture compresses differently from the original,
# so the baseline loads and saves windfx's result for the same choices
# (the saver then writes the very pixels it writes with the operation),
# against loading the original and saving it through the operation: PNG
# for every pass, JPEG and PPM for one.  The operation's bytes are checked
# against windfx first.
#
#   bench/gegl/load_save.sh [BUILD_DIR]      (default: build)
#   RUNS=N   timed runs per command (default 5)
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build}
runs=${RUNS:-5}

for tool in hyperfine gegl pkg-config cmp; do
  command -v "$tool" >/dev/null || { echo "load_save.sh: needs $tool" >&2; exit 1; }
done
for program in "$build/windfx" "$build/bench/wind_bench_images" "$build/gegl-0.4/windq7-wind.so"; do
  [ -e "$program" ] || { echo "load_save.sh: $program is not built" >&2; exit 1; }
done
export GEGL_PATH="$(pkg-config --variable=pluginsdir gegl-0.4):$PWD/$build/gegl-0.4"

tmp=$(mktemp -d "${TMPDIR:-/tmp}/gegl-bench-XXXXXX")
trap 'rm -rf "$tmp"' EXIT
"$build/bench/wind_bench_images" samples/astronaut.png "$tmp/photo.ppm" "$tmp/page.ppm"
gegl -- gegl:load "path=$tmp/photo.ppm" gegl:png-save "path=$tmp/photo.png" bitdepth=8
gegl -- gegl:load "path=$tmp/photo.ppm" gegl:jpg-save "path=$tmp/photo.jpg" quality=90

# The operation's bytes on the PPM, which both programs write alike.
"$build/windfx" "$tmp/photo.ppm" "$tmp/windfx.ppm" --method stagger --direction left
gegl -- gegl:load "path=$tmp/photo.ppm" windq7:wind method=stagger direction=left \
  gegl:ppm-save "path=$tmp/gegl.ppm" bitdepth=8
cmp -s "$tmp/windfx.ppm" "$tmp/gegl.ppm" || { echo "load_save.sh: gegl and windfx differ" >&2; exit 1; }

echo "# gegl load and save of a 12.6-megapixel photograph, $(nproc) processors, $(date -u +%Y-%m-%d)"
echo
echo "| file | operation | windfx's result loaded and saved [ms] | original through the operation [ms] | added |"
echo "|:---|:---|---:|---:|---:|"
row() {
  local kind=$1 save=$2 method=$3 direction=$4
  "$build/windfx" "$tmp/photo.ppm" "$tmp/streaked.ppm" --method "$method" --direction "$direction"
  gegl -- gegl:load "path=$tmp/streaked.ppm" $save "path=$tmp/streaked.$kind" >/dev/null
  hyperfine -N --style none --warmup 1 --runs "$runs" --export-csv "$tmp/times.csv" \
    -n without "gegl -- gegl:load path=$tmp/streaked.$kind $save path=$tmp/out-without.$kind" \
    -n with "gegl -- gegl:load path=$tmp/photo.$kind windq7:wind method=$method direction=$direction $save path=$tmp/out-with.$kind" >/dev/null
  tail -n +2 "$tmp/times.csv" | awk -F, -v kind="$kind" -v op="$method $direction" '
    { mean[$1] = $2 * 1000 }
    END { printf "| %s | %s | %.0f | %.0f | %+.1f %% |\n", kind, op, mean["without"], mean["with"],
          100 * (mean["with"] / mean["without"] - 1) }'
}
for pass in "wind left" "wind right" "blast left" "blast right" "stagger left" "stagger right"; do
  row png "gegl:png-save bitdepth=8" $pass
done
row jpg "gegl:jpg-save quality=90" stagger left
row ppm "gegl:ppm-save bitdepth=8" stagger left
