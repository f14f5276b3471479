#!/bin/bash
# The manual pages made from the programs' --help, rendered by groff: each
# has its sections in order, its synopsis holds every usage line of --help
# and the description none of them, every option's head is a paragraph's
# tag (not run together with its text or the text before it), and EXAMPLES
# and EXIT STATUS say what --help says.
# Usage: manpages_test.sh BUILD_DIR
set -u
build=$1
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# The lines of section $2 of the rendered page $1, without their indent.
section() {
  awk -v want="$2" '/^[A-Z][A-Z ]*$/ { inside = ($0 == want); next } inside' <<<"$1" |
    sed 's/^ *//; /^$/d'
}

while IFS='|' read -r page help; do
  file=$build/man/$page.1
  warnings=$(groff -man -ww -z "$file" 2>&1)
  [ -z "$warnings" ] || fail "$page.1: groff warns: $warnings"
  text=$(MANWIDTH=200 groff -man -Tutf8 -P-cbou -rLL=200n "$file" 2>/dev/null)
  read -r -a command <<<"$help"
  usage=$("$build/${command[0]}" "${command[@]:1}" 2>&1)

  headings=$(grep -E '^[A-Z][A-Z ]*$' <<<"$text" | tr '\n' '|')
  [[ $headings == "NAME|SYNOPSIS|DESCRIPTION|"*"|EXAMPLES|EXIT STATUS|SEE ALSO|" ]] ||
    fail "$page.1: sections $headings"

  synopsis=$(section "$text" SYNOPSIS)
  description=$(section "$text" DESCRIPTION)
  while read -r line; do
    [ -n "$line" ] || continue
    grep -qxF -- "$line" <<<"$synopsis" || fail "$page.1: the synopsis lacks '$line'"
    grep -qF -- "$line" <<<"$description" && fail "$page.1: '$line' stands in the description"
  done < <(sed -n -E 's/^(Usage:|  or:) +//p' <<<"$usage")

  # An option's head ("-x, --name VALUE" or "--name VALUE" at the start of
  # a --help line, two spaces or the line's end after it) is the tag of a
  # paragraph of its own.
  tags=$(sed -n '/^\.TP$/{n;p}' "$file" | sed -E 's/\\f[BIRP]//g; s/\\-/-/g')
  while read -r head; do
    grep -qxF -- "$head" <<<"$tags" || fail "$page.1: '$head' is not the tag of a paragraph of its own"
  done < <(sed -n -E 's/^  (-[a-zA-Z], )?(--[a-z][a-z0-9-]*( [^ ]+)?)(  .*)?$/\1\2/p' <<<"$usage")

  examples=$(section "$text" EXAMPLES)
  while read -r example; do
    grep -qxF -- "$example" <<<"$examples" || fail "$page.1: EXAMPLES lacks '$example'"
  done < <(sed -n -E 's/^  (\$ .*)$/\1/p' <<<"$usage")
  [ -n "$examples" ] || fail "$page.1: no examples"

  status=$(section "$text" "EXIT STATUS" | tr -s ' ' | tr '\n' '|')
  for code in 0 1 2 130; do
    [[ "|$status" == *"|$code "* ]] || fail "$page.1: EXIT STATUS does not give $code ($status)"
  done
done <<'PAGES'
mvhost|mvhost --help
mvhost-apply|mvhost apply --help
windfx|windfx --help
PAGES

[ "$failures" -eq 0 ] || exit 1
echo "manual pages: all as --help says"
