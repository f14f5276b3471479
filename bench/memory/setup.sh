# Sourced by the memory benchmarks after `set -eu` and setting bench_name:
# takes BUILD-DIR and SCRATCH-DIR from the benchmark's $1 and $2 (build/ and
# $TMPDIR, else /tmp), makes a scratch folder `work` there that is removed
# at the end, and checks that GNU time (package `time`) is there to report
# the peak resident set.
build=${1:-build}
scratch=${2:-${TMPDIR:-/tmp}}
work=$(mktemp -d "$scratch/$bench_name-XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM

if [ ! -x /usr/bin/time ]; then
    echo "$bench_name: /usr/bin/time is missing (apt-get install time)" >&2
    exit 1
fi
