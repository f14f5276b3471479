#!/bin/sh
# Peak memory of `mvhost apply` on a 20000 x 20000 RGB image (1.2 GB of
# pixels).  The host reads, filters and writes one row at a time, so its
# resident set should stay at a few megabytes whatever the height.
#
#   bench/memory/run.sh [BUILD-DIR] [SCRATCH-DIR]
#
# BUILD-DIR defaults to build/, SCRATCH-DIR to $TMPDIR (else /tmp).  The
# image is generated as a binary PPM streamed to disk and both files are
# deleted at the end.  Prints the command line and the maximum resident set
# size reported by /usr/bin/time -v (package `time`).
set -eu

bench_name=mvhost-memory
. "$(dirname "$0")/setup.sh"
size=20000

# Rows of a repeating gradient with some noise, written a row at a time.
python3 - "$work/big.ppm" "$size" <<'PY'
import sys
path, n = sys.argv[1], int(sys.argv[2])
row = bytearray(n * 3)
for x in range(n):
    row[3 * x] = (x * 7) & 0xFF
    row[3 * x + 1] = (x * 13 + 50) & 0xFF
    row[3 * x + 2] = (x * x) & 0xFF
with open(path, "wb", buffering=1 << 20) as f:
    f.write(b"P6\n%d %d\n255\n" % (n, n))
    for y in range(n):
        # Shift the row so that neighbouring rows differ.
        s = (y * 3 * 37) % len(row)
        f.write(row[s:] + row[:s])
PY

cmd="$build/mvhost apply $work/big.ppm $work/out.ppm --method wind --direction left --quiet"
echo "command: $cmd"
XDG_CONFIG_HOME="$work/config" /usr/bin/time -v $cmd 2> "$work/time.txt"
grep -E "Maximum resident set size|Elapsed \(wall clock\)" "$work/time.txt"
ls -l "$work/out.ppm" | awk '{ print "output bytes: " $5 }'
