#!/usr/bin/env bash
# The row kernels on real 4-megapixel photographs: kernels_bench --photo on
# each of ten 2560 x 1600 JPEG photographs from Debian's
# plasma-workspace-wallpapers package, fetched with apt-get download into a
# cache folder (not bundled: about 94 MB), then one table of the six passes'
# fast/reference ratios per photograph.  The kernels' bytes are compared on
# each photograph as well (windfx with the plain and the fast kernels), so a
# fast kernel that went wrong on one of them cannot give a ratio.
#
#   bench/wind/photographs.sh [BUILD_DIR]       (default: build)
#   PHOTO_CACHE=DIR   where the package and its photographs are kept
#                     (default: ${XDG_CACHE_HOME:-~/.cache}/windq7-photographs)
#   CPU=N             the processor the benchmark is pinned to (default 1)
#   REPS=N            kernels_bench repetitions per pass (default 3)
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build}
cache=${PHOTO_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/windq7-photographs}
cpu=${CPU:-1}
reps=${REPS:-3}

for tool in apt-get dpkg-deb taskset cmp; do
  command -v "$tool" >/dev/null || { echo "photographs.sh: needs $tool" >&2; exit 1; }
done
for program in "$build/bench/kernels_bench" "$build/windfx"; do
  [ -x "$program" ] || { echo "photographs.sh: $program is not built" >&2; exit 1; }
done

# The package's photographs (its other wallpapers are drawings and renders).
photos=(BytheWater ColdRipple ColorfulCups DarkestHour EveningGlow FallenLeaf Kite OneStandsOut Path summer_1am)

mkdir -p "$cache"
if [ ! -d "$cache/tree/usr/share/wallpapers" ]; then
  (cd "$cache" && apt-get download plasma-workspace-wallpapers >/dev/null) ||
    { echo "photographs.sh: apt-get download plasma-workspace-wallpapers failed" >&2; exit 1; }
  deb=$(ls "$cache"/plasma-workspace-wallpapers_*.deb | head -n 1)
  rm -rf "$cache/tree.part"
  dpkg-deb -x "$deb" "$cache/tree.part"
  mv "$cache/tree.part" "$cache/tree"
fi

tmp=$(mktemp -d "${TMPDIR:-/tmp}/wind-photos-XXXXXX")
trap 'rm -rf "$tmp"' EXIT

echo "# Row kernels on ten 2560 x 1600 photographs, one thread on processor $cpu, $(date -u +%Y-%m-%d)"
echo
printf '| photograph | LWind | LBlast | LSmear | RWind | RBlast | RSmear |\n'
printf '|:---|---:|---:|---:|---:|---:|---:|\n'
for name in "${photos[@]}"; do
  jpg="$cache/tree/usr/share/wallpapers/$name/contents/images/2560x1600.jpg"
  [ -f "$jpg" ] || { echo "photographs.sh: $jpg is missing from the package" >&2; exit 1; }
  for pass in "wind left" "blast left" "stagger left" "wind right" "blast right" "stagger right"; do
    read -r method direction <<<"$pass"
    "$build/windfx" "$jpg" "$tmp/fast.ppm" --method "$method" --direction "$direction" --threads 1
    "$build/windfx" "$jpg" "$tmp/reference.ppm" --method "$method" --direction "$direction" --threads all --kernel reference
    cmp -s "$tmp/fast.ppm" "$tmp/reference.ppm" ||
      { echo "photographs.sh: $name, $pass: the fast kernel's bytes differ from the reference's" >&2; exit 1; }
  done
  taskset -c "$cpu" "$build/bench/kernels_bench" --photo "$jpg" --benchmark_filter='^photo/' \
    --benchmark_repetitions="$reps" --benchmark_enable_random_interleaving=true >"$tmp/bench.txt" 2>/dev/null
  # The summary lines: "photo  PASS  FAST  REFERENCE  RATIOx".
  awk -v name="$name" '$1 == "photo" && $5 ~ /x$/ { r[$2] = $5 }
    END { printf "| %s | %s | %s | %s | %s | %s | %s |\n", name, r["LWind"], r["LBlast"], r["LSmear"], r["RWind"], r["RBlast"], r["RSmear"] }' \
    "$tmp/bench.txt"
done
