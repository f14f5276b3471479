#!/bin/sh
# Peak memory of the work that needs a whole picture, under --max-memory:
# WebP output, an interlaced PNG read, and a TIFF written to a pipe.
#
#   bench/memory/whole_picture.sh [BUILD-DIR] [SCRATCH-DIR] [SIDE]
#
# BUILD-DIR defaults to build/, SCRATCH-DIR to $TMPDIR (else /tmp), SIDE to
# 6144.  Each line gives the case, windfx's exit code, its first message and
# the maximum resident set size reported by /usr/bin/time -v (package
# `time`).  A refusal is one line naming --max-memory, before any work.
set -eu

bench_name=windfx-whole
. "$(dirname "$0")/setup.sh"
side=${3:-6144}

# A noisy RGB picture, and the same as an interlaced PNG (made by windfx's
# own PNG writer is not interlaced, so Python's zlib builds it).
python3 - "$work" "$side" <<'PY'
import random, struct, sys, zlib
work, n = sys.argv[1], int(sys.argv[2])
r = random.Random(7)
row = bytes(r.getrandbits(8) for _ in range(n * 3))
with open(work + "/in.ppm", "wb", buffering=1 << 20) as f:
    f.write(b"P6\n%d %d\n255\n" % (n, n))
    for y in range(n):
        s = (y * 111) % len(row)
        f.write(row[s:] + row[:s])
def chunk(t, d):
    return struct.pack(">I", len(d)) + t + d + struct.pack(">I", zlib.crc32(t + d) & 0xFFFFFFFF)
start = [(0, 0), (4, 0), (0, 4), (2, 0), (0, 2), (1, 0), (0, 1)]
step = [(8, 8), (8, 8), (4, 8), (4, 4), (2, 4), (2, 2), (1, 2)]
z = zlib.compressobj(1)
packed = []
for (sx, sy), (dx, dy) in zip(start, step):
    w, h = (n + dx - 1 - sx) // dx, (n + dy - 1 - sy) // dy
    for y in range(h if w > 0 else 0):
        packed.append(z.compress(b"\0" + row[(y * 3) % 97:][: w * 3].ljust(w * 3, b"\x80")))
packed.append(z.flush())
with open(work + "/interlaced.png", "wb") as f:
    f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", n, n, 8, 2, 0, 0, 1)))
    f.write(chunk(b"IDAT", b"".join(packed)) + chunk(b"IEND", b""))
PY

run() {
    name=$1
    shift
    set +e
    /usr/bin/time -v "$@" 2> "$work/time.txt" > /dev/null
    code=$?
    set -e
    said=$(grep -m1 '^windfx:' "$work/time.txt" || true)
    peak=$(grep 'Maximum resident set size' "$work/time.txt" | awk '{ print $NF }')
    printf '%-44s exit %-3s %8s KB  %s\n' "$name" "$code" "$peak" "$said"
}

fx="$build/windfx"
opts="--method wind --direction left --quiet"
for limit in 64 1024 4096; do
    run "WebP lossless out, --max-memory $limit" $fx "$work/in.ppm" "$work/out.webp" $opts --max-memory $limit
    run "WebP lossy out, --max-memory $limit" $fx "$work/in.ppm" "$work/out.webp" $opts --quality 80 --max-memory $limit
    run "interlaced PNG in, --max-memory $limit" $fx "$work/interlaced.png" "$work/out.ppm" $opts --max-memory $limit
done
run "TIFF to a pipe" sh -c "$fx $work/in.ppm - --format tiff $opts | cat > /dev/null"
run "TIFF to a file (for comparison)" $fx "$work/in.ppm" "$work/out.tif" $opts
