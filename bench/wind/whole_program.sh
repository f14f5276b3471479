#!/usr/bin/env bash
# Whole-program timings of the Wind filter, with hyperfine:
#   mvhost apply                            the module (fast kernels), one row per call
#   windfx --kernel reference --threads 1   the whole-image engine with the plain kernels
#   windfx --threads 1                      the engine with the fast kernels
#   windfx --threads all                    the same on every processor
# on a 12.6-megapixel photograph-like image (the sample tiled) and a
# 4000 x 3000 page of dark letters on white, both PPM in a temporary folder.
# Every command's output is checked to be the same file.  Then the peak
# memory (GNU time -v) of each program on the photograph.
#
#   bench/wind/whole_program.sh [BUILD_DIR]      (default: build)
#   RUNS=N        timed runs per command (default 5)
#   SLOW_RUNS=N   timed runs of the reference kernels on Stagger (default 1;
#                 each takes seconds to minutes)
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build}
runs=${RUNS:-5}
slow_runs=${SLOW_RUNS:-1}

for tool in hyperfine /usr/bin/time cmp; do
  command -v "$tool" >/dev/null || { echo "whole_program.sh: needs $tool" >&2; exit 1; }
done
for program in "$build/mvhost" "$build/windfx" "$build/bench/wind_bench_images"; do
  [ -x "$program" ] || { echo "whole_program.sh: $program is not built" >&2; exit 1; }
done

tmp=$(mktemp -d "${TMPDIR:-/tmp}/wind-bench-XXXXXX")
trap 'rm -rf "$tmp"' EXIT
export XDG_CONFIG_HOME="$tmp/config"
"$build/bench/wind_bench_images" samples/astronaut.png "$tmp/photo.ppm" "$tmp/page.ppm"

echo "# Whole-program timings, $(nproc) processors, $(date -u +%Y-%m-%d)"
for image in photo page; do
  in="$tmp/$image.ppm"
  for pass in "wind right" "blast left" "stagger left"; do
    read -r method direction <<<"$pass"
    flags="--method $method --direction $direction"
    echo
    echo "## $image, $method $direction"
    echo
    hyperfine -N --style none --warmup 1 --runs "$runs" --export-csv "$tmp/fast.csv" \
      -n "mvhost apply" "$build/mvhost apply $in $tmp/host.ppm $flags" \
      -n "windfx --threads 1" "$build/windfx $in $tmp/one.ppm $flags --threads 1" \
      -n "windfx --threads all" "$build/windfx $in $tmp/all.ppm $flags --threads all" >/dev/null
    reference_runs=$runs
    warmup=1
    if [ "$method" = stagger ]; then reference_runs=$slow_runs; warmup=0; fi
    hyperfine -N --style none --warmup "$warmup" --runs "$reference_runs" --export-csv "$tmp/ref.csv" \
      -n "windfx --kernel reference --threads 1" \
      "$build/windfx $in $tmp/ref.ppm $flags --kernel reference --threads 1" >/dev/null
    # One table: mean and spread in milliseconds, and each command's time
    # relative to the fastest.
    { tail -n +2 "$tmp/fast.csv"; tail -n +2 "$tmp/ref.csv"; } | awk -F, '
      { name[NR] = $1; mean[NR] = $2 * 1000; sd[NR] = $3 * 1000; lo[NR] = $7 * 1000; hi[NR] = $8 * 1000
        if (NR == 1 || mean[NR] < best) best = mean[NR] }
      END {
        print "| command | mean [ms] | min [ms] | max [ms] | relative |"
        print "|:---|---:|---:|---:|---:|"
        for (i = 1; i <= NR; ++i)
          printf "| `%s` | %.1f ± %.1f | %.1f | %.1f | %.2f |\n", name[i], mean[i], sd[i], lo[i], hi[i], mean[i] / best
      }'
    for out in one all ref; do
      cmp -s "$tmp/host.ppm" "$tmp/$out.ppm" || { echo "whole_program.sh: $out.ppm differs from mvhost's" >&2; exit 1; }
    done
  done
done

echo
echo "## Peak memory on the photograph ($(stat -c %s "$tmp/photo.ppm") bytes of PPM), wind right"
echo
echo "| command | maximum resident set size |"
echo "|:---|---:|"
peak() {
  /usr/bin/time -v "$@" 2>&1 >/dev/null | sed -n 's/.*Maximum resident set size (kbytes): \([0-9]*\).*/\1/p'
}
echo "| mvhost apply | $(peak "$build/mvhost" apply "$tmp/photo.ppm" "$tmp/host.ppm" --method wind --direction right) KB |"
echo "| windfx --threads 1 | $(peak "$build/windfx" "$tmp/photo.ppm" "$tmp/one.ppm" --method wind --direction right --threads 1) KB |"
echo "| windfx --threads all | $(peak "$build/windfx" "$tmp/photo.ppm" "$tmp/all.ppm" --method wind --direction right --threads all) KB |"
