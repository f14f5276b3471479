#!/bin/bash
# The bash completion made from the option tables, run as bash runs it:
# each case sets COMP_WORDS and COMP_CWORD for a command line whose last
# word is being completed, calls the function the script registers for the
# program and compares what it offers (sorted) with what is expected.
# Usage: completion_test.sh SCRIPT BUILD_DIR
set -u
script=$1
build=$2
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
mkdir photos
touch photo.png photos/a.png

# What the completion offers for the words given, the last one (possibly
# empty) being completed: one word a line, sorted.
offered() {
  PATH="$build:$PATH" bash -c 'source "$1"; shift
    COMP_WORDS=("$@"); COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    function=$(complete -p "$1" | sed -n "s/.* -F \([^ ]*\) .*/\1/p")
    "$function" && printf "%s\n" "${COMPREPLY[@]}"' _ "$script" "$@" | sed '/^$/d' | sort
}

# Each case: the command line (a trailing space completes an empty word),
# '|', and exactly what is offered.
while IFS='|' read -r words expected; do
  read -r -a line <<<"$words"
  [[ $words == *" " ]] && line+=("")
  got=$(offered "${line[@]}" | tr '\n' ' ')
  want=$(tr ' ' '\n' <<<"$expected" | sed '/^$/d' | sort | tr '\n' ' ')
  [ "$got" = "$want" ] || fail "completing '$words' offers '$got', not '$want'"
done <<'CASES'
windfx -q ph|photo.png photos
windfx -qn ph|photo.png photos
windfx in.png out.png -j |all
windfx --threads a|all
windfx --subsampling |444 422 420
windfx --tiff-compression |none lzw deflate jpeg
windfx --tiff-compression d|deflate
windfx -m |wind blast stagger
windfx --method s|stagger
windfx -d r|right
windfx --format |png ppm pgm pnm pam pbm jpg tif webp
windfx --kernel |fast reference
windfx --depth |8
windfx --state |
windfx --rect |
windfx --out-dir ph|photos
windfx --th|--threads
windfx in.png --no-c|--no-clobber
mvhost |list info about apply
mvhost --plugins photos a|about apply
mvhost -v l|list
mvhost apply -q ph|photo.png photos
mvhost apply in.png out.png --me|--method
mvhost apply --subsampling |444 422 420
mvhost apply -m b|blast
mvhost apply --plugin photos/|photos/a.png
mvhost info --t|--tsv
mvhost list --t|
mvhost apply --t|--tiff-compression
mvhost --pl|--plugins
CASES

# Every option a program's --help names is offered by the completion.
for program in windfx "mvhost apply" "mvhost info"; do
  read -r -a command <<<"$program"
  options=$("$build/${command[0]}" "${command[@]:1}" --help | grep -o -e '--[a-z][a-z0-9-]*' | sort -u)
  completed=$(offered "${command[@]}" "--" | tr '\n' ' ')
  for option in $options; do
    [[ " $completed" == *" $option "* ]] || fail "'$program --' does not offer $option, which its --help names"
  done
done

[ "$failures" -eq 0 ] || exit 1
echo "completion: all cases offered as expected"
