#!/usr/bin/env bash
# What windq7:wind adds to a gegl command that loads a 12.6-megapixel
# photograph-like image (the sample tiled) and saves it again.  A streaked
# picture compresses differently from the original, so the baseline loads
# and saves windfx's result for the same choices (the saver then writes
# the very pixels it writes with the operation), against loading the
# original and saving it through the operation: PNG for every pass, JPEG
# and PPM for one.  A PNG or JPEG baseline still decodes another file than
# the original (a streaked one decodes faster or slower), so PPM, whose
# files are alike in size and work, is the fair measure.  The two commands
# run in pairs, back to back and in turns first, so that a machine busy
# with other work for a while slows both alike, and whatever coming second
# gains or costs falls to each in turn; the table gives the median time of
# each.  The operation's bytes are checked against windfx first.
#
#   bench/gegl/load_save.sh [BUILD_DIR]      (default: build)
#   RUNS=N   timed pairs per row, after one untimed (default 8)
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build}
runs=${RUNS:-8}

for tool in gegl pkg-config cmp awk; do
  command -v "$tool" >/dev/null || { echo "load_save.sh: needs $tool" >&2; exit 1; }
done
for program in "$build/windfx" "$build/bench/wind_bench_images" "$build/gegl-0.4/windq7-wind.so"; do
  [ -e "$program" ] || { echo "load_save.sh: $program is not built" >&2; exit 1; }
done
export GEGL_PATH="$(pkg-config --variable=pluginsdir gegl-0.4):$(cd "$build/gegl-0.4" && pwd)"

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

echo "# gegl load and save of a 12.6-megapixel photograph, $(nproc) processors, medians of $runs pairs, $(date -u +%Y-%m-%d)"
echo
echo "| file | operation | windfx's result loaded and saved [ms] | original through the operation [ms] | added |"
echo "|:---|:---|---:|---:|---:|"
# Microseconds a command takes.
elapsed() {
  local start
  start=$(date +%s%N)
  "$@" >/dev/null
  echo $((($(date +%s%N) - start) / 1000))
}
row() {
  local kind=$1 save=$2 method=$3 direction=$4 i before after
  "$build/windfx" "$tmp/photo.ppm" "$tmp/streaked.ppm" --method "$method" --direction "$direction"
  gegl -- gegl:load "path=$tmp/streaked.ppm" $save "path=$tmp/streaked.$kind" >/dev/null
  local without=(gegl -- gegl:load "path=$tmp/streaked.$kind" $save "path=$tmp/out-without.$kind")
  local with=(gegl -- gegl:load "path=$tmp/photo.$kind" windq7:wind "method=$method" "direction=$direction"
              $save "path=$tmp/out-with.$kind")
  : >"$tmp/times"
  for ((i = -1; i < runs; ++i)); do
    if ((i % 2 == 0)); then
      before=$(elapsed "${without[@]}") after=$(elapsed "${with[@]}")
    else
      after=$(elapsed "${with[@]}") before=$(elapsed "${without[@]}")
    fi
    ((i < 0)) || echo "$before $after" >>"$tmp/times"
  done
  awk -v kind="$kind" -v op="$method $direction" '
    function median(v, n,   i, j, t) {
      for (i = 2; i <= n; ++i) for (j = i; j > 1 && v[j - 1] > v[j]; --j) { t = v[j]; v[j] = v[j - 1]; v[j - 1] = t }
      return n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
    }
    { without[NR] = $1 / 1000; with[NR] = $2 / 1000 }
    END { before = median(without, NR); after = median(with, NR)
          printf "| %s | %s | %.0f | %.0f | %+.1f %% |\n", kind, op, before, after, 100 * (after / before - 1) }' "$tmp/times"
}
for pass in "wind left" "wind right" "blast left" "blast right" "stagger left" "stagger right"; do
  row png "gegl:png-save bitdepth=8" $pass
done
row jpg "gegl:jpg-save quality=90" stagger left
row ppm "gegl:ppm-save bitdepth=8" stagger left
