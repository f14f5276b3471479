#!/usr/bin/env bash
# Instructions per call of each routine in fixm386_count, counted by
# callgrind: a second opinion beside the timed benchmark that the load of a
# shared machine cannot move.  Usage: bench/fixm386/instructions.sh [BUILD]
set -euo pipefail
build=${1:-build}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
valgrind --tool=callgrind --callgrind-out-file="$out/cg" "$build/bench/fixm386_count" 2>/dev/null
printf '%-16s %12s\n' routine instr/call
callgrind_annotate --inclusive=yes "$out/cg" 2>/dev/null |
  sed -n 's/^ *\([0-9,]*\) .*Calls_\([A-Za-z0-9_]*\)().*/\1 \2/p' |
  awk '{ gsub(",", "", $1); if ($1 > most[$2]) most[$2] = $1; if (!($2 in order)) order[$2] = n++ }
       END { for (name in order) names[order[name]] = name
             for (i = 0; i < n; ++i) printf "%-16s %12.1f\n", names[i], most[names[i]] / 65536 }'
