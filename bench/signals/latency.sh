#!/bin/sh
# How soon each program ends after SIGTERM when the signal comes inside a
# reader's long step (an interlaced PNG decoded whole, a progressive JPEG of
# 300 scans, a WebP picture, a TIFF plane in one strip).
#
#   bench/signals/latency.sh [BUILD-DIR] [SCRATCH-DIR]
#
# BUILD-DIR defaults to build/, SCRATCH-DIR to $TMPDIR (else /tmp).
# signal_bench_images writes the files and says what the step costs the
# reader; each program is then started on each file, sent SIGTERM a third
# of the way into the step, and timed from the signal to its end.  A line
# for each: the file, the program, the step's cost, when the signal came,
# the exit code (130: cancelled) and the milliseconds from signal to exit.
set -eu

build=${1:-build}
scratch=${2:-${TMPDIR:-/tmp}}
work=$(mktemp -d "$scratch/signal-latency-XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM

"$build/bench/signal_bench_images" "$work" > "$work/steps.txt"

now_ms() { echo $(($(date +%s%N) / 1000000)); }

while read -r name step; do
    for program in mvhost windfx; do
        lead=
        [ "$program" = mvhost ] && lead=apply
        delay=$((step / 3))
        start=$(now_ms)
        "$build/$program" $lead "$work/$name" "$work/out.png" --method wind --direction left --quiet 2> /dev/null &
        pid=$!
        sleep "$(awk "BEGIN { print $delay / 1000 }")"
        signalled=$(now_ms)
        kill -TERM "$pid"
        code=0
        wait "$pid" || code=$?
        ended=$(now_ms)
        printf '%-15s %-7s step %5d ms   signal at %5d ms   exit %3d   %4d ms after the signal\n' \
            "$name" "$program" "$step" $((signalled - start)) "$code" $((ended - signalled))
    done
done < "$work/steps.txt"
