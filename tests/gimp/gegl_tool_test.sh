#!/usr/bin/env bash
# GIMP's GEGL tool runs windq7:wind: GIMP with its interface in Xvfb, the
# build tree's operation beside GEGL's own (GEGL_PATH), the photograph
# open; Tools > GEGL Operation..., the operation picked from the tool's list
# (it sorts last there), Stagger and Right chosen in its two lists, OK.  A
# Script-Fu server started with GIMP then saves the image, which must hold
# exactly windfx's pixels for the same choices.
#
# usage: gegl_tool_test.sh BUILD_DIR SOURCE_DIR WORK_DIR
set -euo pipefail
build=$1 source=$2 work=$3
rm -rf "$work"
mkdir -p "$work"/profile/{brushes,gradients,patterns,palettes}
printf '(show-tips no)\n' >"$work/profile/gimprc"
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
. "$source/tests/gimp/xvfb.sh"

children=()
cleanup() {
  # GIMP quits through its Script-Fu server, which then ends too; anything
  # of this GIMP's still running after that (its profile folder in its
  # environment) is stopped.
  if [ -n "${port:-}" ]; then tries=2 send "(gimp-quit TRUE)" >/dev/null 2>&1 || true; fi
  sleep 1
  for pid in "${children[@]}"; do kill "$pid" 2>/dev/null || true; done
  for environ in /proc/[0-9]*/environ; do
    if grep -qzx "GIMP2_DIRECTORY=$work/profile" "$environ" 2>/dev/null; then
      pid=${environ#/proc/}
      kill "${pid%/environ}" 2>/dev/null || true
    fi
  done
  wait 2>/dev/null || true
}
trap cleanup EXIT
start_xvfb "$work" 1280x900

photo=$source/samples/astronaut.png
port=$((20000 + $$ % 20000))
GEGL_PATH="$(pkg-config --variable=pluginsdir gegl-0.4):$build/gegl-0.4" GIMP2_DIRECTORY=$work/profile \
  XDG_CACHE_HOME=$work/cache gimp-2.10 -n -d -f -s "$photo" \
  -b "(plug-in-script-fu-server RUN-NONINTERACTIVE \"127.0.0.1\" $port \"$work/server.log\")" \
  >"$work/gimp.log" 2>&1 &
children+=($!)

fail() {
  echo "FAIL: $*"
  echo "--- GIMP's output ---"
  cat "$work/gimp.log"
  exit 1
}
# The visible window whose name matches (waits up to 90 s: GIMP starts
# slowly on a busy machine).  Each look is a search of its own: a window
# that goes while xdotool walks the tree (GIMP's start-up makes and drops
# several) makes that search fail, not the wait.
window() {
  local found
  for _ in $(seq 180); do
    found=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1) || true
    if [ -n "$found" ]; then
      echo "$found"
      return 0
    fi
    sleep 0.5
  done
  return 1
}
# A click at (x, y) in a window's own pixels, and time for GIMP to answer.
click() {
  xdotool mousemove --window "$1" "$2" "$3" click 1
  sleep "${4:-1}"
}

main=$(window ' – GIMP$') || fail "GIMP showed no image window"
sleep 3
timeout 10 xdotool windowfocus --sync "$main" || true
click "$main" 361 12          # Tools
click "$main" 430 167 3       # GEGL Operation...
tool=$(window '^GEGL Operation$') || fail "GIMP showed no GEGL Operation dialog"
click "$tool" 185 61          # the list of operations
xdotool key End Return        # windq7:wind, the last
sleep 3
click "$tool" 185 158         # Method
xdotool key End Return        # Stagger
sleep 2
click "$tool" 185 191         # Direction
xdotool key End Return        # Right
sleep 3
click "$tool" 321 285 3       # OK

# Script-Fu's server: 'G', the command's length in two bytes, the command;
# the answer is 'G', 0 for success, a length and the text.  GIMP applies
# the filter in its own time, so the image is saved again until it holds
# windfx's pixels (or a minute has gone).
out=$work/gegl-tool.png
send() {
  python3 - "$port" "$1" "${tries:-120}" <<'PY'
import socket, sys, time
port, command, tries = int(sys.argv[1]), sys.argv[2].encode(), int(sys.argv[3])
for _ in range(tries):
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=30 if tries > 2 else 3) as s:
            s.sendall(b"G" + len(command).to_bytes(2, "big") + command)
            answer = s.recv(4)
            if len(answer) == 4 and answer[1] == 0:
                sys.exit(0)
    except OSError:
        pass
    time.sleep(0.5)
sys.exit(1)
PY
}
save() {
  send "(let ((image (vector-ref (cadr (gimp-image-list)) 0))) (file-png-save2 RUN-NONINTERACTIVE image
          (car (gimp-image-get-active-drawable image)) \"$out\" \"$out\" 0 1 0 0 0 0 0 0 1))"
}
XDG_CONFIG_HOME=$work/config "$build/windfx" "$photo" "$work/windfx.png" --method stagger --direction right
for _ in $(seq 12); do
  if save && "$build/tests/same_pixels" "$out" "$work/windfx.png" >"$work/compare.log" 2>&1; then
    echo "GIMP's GEGL tool ran windq7:wind with windfx's pixels"
    exit 0
  fi
  sleep 5
done
cat "$work/compare.log" 2>/dev/null
fail "GIMP's GEGL tool gave no image with windfx's pixels"
