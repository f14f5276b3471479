# Sourced by the tests that need an X server of their own.
#
# start_xvfb WORK_DIR WIDTHxHEIGHT starts Xvfb on a display number it picks
# itself (written to fd 5 once it is ready), adds its pid to the caller's
# `children` and exports DISPLAY.  A server not ready within 30 s fails with
# its log.
start_xvfb() {
  local work=$1 size=$2
  Xvfb -displayfd 5 -screen 0 "${size}x24" -nolisten tcp 5>"$work/display" 2>"$work/xvfb.log" &
  children+=($!)
  for _ in $(seq 300); do
    [ -s "$work/display" ] && break
    sleep 0.1
  done
  if [ ! -s "$work/display" ]; then
    echo "Xvfb did not start:" >&2
    cat "$work/xvfb.log" >&2
    return 1
  fi
  export DISPLAY=:$(cat "$work/display")
}
