#!/usr/bin/env bash
# The GTK front end in a real X server: Xvfb with a display of its own,
# keys and clicks from xdotool (the X test extension).  First the module's
# dialogs through gtk_dialog_probe: the Parameters dialog driven by
# mnemonic, by Tab, arrows and Space, and by mouse clicks, each choice
# checked in the block it leaves, Escape cancelling and keeping the block;
# the focus on the checked button from the start; the About box closing on
# Escape, Enter or a click.  Then
# GIMP itself: the filter called interactively on the photograph, its
# dialog (with its preview beside it) answered with keys, the result compared with mvhost apply; a second
# call opens on the remembered choice.
#
# usage: gtk_dialogs_test.sh BUILD_DIR SOURCE_DIR WORK_DIR
set -euo pipefail
build=$1 source=$2 work=$3
probe=$build/tests/gtk_dialog_probe
rm -rf "$work"
mkdir -p "$work"
# GTK's own allocations would fill a sanitizer build's leak report.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
. "$source/tests/gimp/xvfb.sh"

children=()
cleanup() {
  for pid in "${children[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
}
trap cleanup EXIT
start_xvfb "$work" 1024x768

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# The visible window of that name (waits up to 90 s: GIMP starts slowly on
# a busy machine).
window() { timeout 90 xdotool search --sync --onlyvisible --name "$1" | head -1; }

# Waits for a background program to end (up to 60 s); false if it did not.
finished() {
  local pid=$1
  for _ in $(seq 600); do
    kill -0 "$pid" 2>/dev/null || { wait "$pid" || true; return 0; }
    sleep 0.1
  done
  kill "$pid" 2>/dev/null || true
  return 1
}

# probe_case NAME EXPECTED PROBE-ARGS... -- STEPS...: runs the probe,
# plays the steps on its dialog ("key K", "click X Y" in the dialog's
# pixels, "pause") and compares its last line with EXPECTED.
probe_case() {
  local name=$1 expected=$2
  shift 2
  local args=()
  while [ "$1" != -- ]; do args+=("$1"); shift; done
  shift
  "$probe" "${args[@]}" >"$work/$name.out" 2>"$work/$name.err" &
  local pid=$!
  children+=("$pid")
  local win
  win=$(timeout 60 xdotool search --sync --onlyvisible --pid "$pid" | head -1) || true
  if [ -z "$win" ]; then
    fail "$name: no dialog appeared"
    kill "$pid" 2>/dev/null || true
    return
  fi
  timeout 10 xdotool windowfocus --sync "$win" || true
  local step
  for step in "$@"; do
    read -r what a b <<<"$step"
    case $what in
      key) xdotool key "$a" ;;
      click) xdotool mousemove --window "$win" "$a" "$b" click 1 ;;
      open) sleep 0.5; kill -0 "$pid" 2>/dev/null || fail "$name: the dialog closed on the step before" ;;
    esac
    sleep 0.2
  done
  finished "$pid" || fail "$name: the dialog did not close"
  local got
  got=$(tail -1 "$work/$name.out")
  [ "$got" = "$expected" ] || fail "$name: printed '$got', not '$expected'"
}

# The Parameters dialog is 344 x 124 pixels (caption apart): Stagger's
# centre is at (72, 94), Right's at (172, 74), OK's at (278, 34).
probe_case mnemonics "result 0 method 2 direction 1" parameters -- "key alt+s" "key alt+r" "key Return"
# The focus opens on the checked button: arrows work at once, and the first
# Tab goes to the next group's checked button without changing a choice.
probe_case arrows-at-once "result 0 method 1 direction 1" parameters 2 1 -- "key Up" "key Return"
probe_case first-tab-keeps "result 0 method 2 direction 1" parameters 2 1 -- "key Tab" "key Return"
probe_case tab-arrows-space "result 0 method 2 direction 0" parameters 2 1 -- \
  "key Tab" "key Up" "key Tab" "key space"
probe_case clicks "result 0 method 2 direction 1" parameters 0 0 -- "click 72 94" "click 172 74" "click 278 34"
probe_case escape "result 130 method 1 direction 0" parameters 1 0 -- "key alt+s" "key Escape"
# The About box (no button; a hint line beneath it says how it closes).
probe_case about-escape "about closed 0" about -- "key Escape"
probe_case about-enter "about closed 0" about -- "key Return"
probe_case about-click "about closed 0" about -- "click 30 30"
probe_case about-hint-click "about closed 0" about -- "click 180 120"

# GIMP with its interface: the filter from a script, interactively, twice.
profile=$work/profile
mkdir -p "$profile"/{brushes,gradients,patterns,palettes}
printf '(plug-in-path "%s/gimp/plug-ins:${gimp_plug_in_dir}/plug-ins")\n(show-tips no)\n' "$build" >"$profile/gimprc"
photo=$source/samples/astronaut.png
script="(let* ((image (car (file-png-load RUN-NONINTERACTIVE \"$photo\" \"$photo\")))
               (drawable (car (gimp-image-get-active-drawable image))))
  (gimp-display-new image)
  (plug-in-windq7-wind RUN-INTERACTIVE image drawable 0 0)
  (file-png-save2 RUN-NONINTERACTIVE image drawable \"$work/first.png\" \"first.png\" 0 1 0 0 0 0 0 0 1)
  (plug-in-windq7-wind RUN-INTERACTIVE image drawable 0 0)
  (file-png-save2 RUN-NONINTERACTIVE image drawable \"$work/second.png\" \"second.png\" 0 1 0 0 0 0 0 0 1)
  (gimp-quit TRUE))"
GIMP2_DIRECTORY=$profile XDG_CACHE_HOME=$work/cache gimp-2.10 -n -d -f -s -b "$script" >"$work/gimp.log" 2>&1 &
gimp=$!
children+=("$gimp")
# First call: Blast and Right by mnemonic, OK with Enter.
win=$(window '^Wind$') || true
if [ -n "$win" ]; then
  [ -n "$(window '^Wind preview$')" ] || fail "GIMP showed no preview beside the dialog"
  timeout 10 xdotool windowfocus --sync "$win" || true
  xdotool key alt+b
  sleep 0.2
  xdotool key alt+r
  sleep 0.2
  xdotool key Return
  # Second call: the dialog opens on the remembered choice; OK as it stands.
  for _ in $(seq 600); do
    [ -f "$work/first.png" ] && break
    sleep 0.2
  done
  win=$(window '^Wind$') || true
  if [ -n "$win" ]; then
    timeout 10 xdotool windowfocus --sync "$win" || true
    xdotool key Return
  else
    fail "GIMP showed no second dialog"
  fi
else
  fail "GIMP showed no dialog"
fi
for _ in $(seq 600); do
  kill -0 "$gimp" 2>/dev/null || break
  sleep 0.2
done
kill "$gimp" 2>/dev/null || true
if [ -f "$work/first.png" ] && [ -f "$work/second.png" ]; then
  "$build/mvhost" apply "$photo" "$work/first-mvhost.png" --method blast --direction right --quiet
  "$build/mvhost" apply "$work/first-mvhost.png" "$work/second-mvhost.png" --method blast --direction right --quiet
  "$build/tests/same_pixels" "$work/first.png" "$work/first-mvhost.png" || fail "GIMP's first run differs from mvhost"
  "$build/tests/same_pixels" "$work/second.png" "$work/second-mvhost.png" || fail "GIMP's second run differs from mvhost"
else
  fail "GIMP saved no results"
fi

if [ "$failures" -ne 0 ]; then
  for f in "$work"/*.err "$work/gimp.log"; do
    [ -s "$f" ] && { echo "--- $f ---"; cat "$f"; }
  done
  exit 1
fi
echo "the GTK dialogs answered as the person did"
