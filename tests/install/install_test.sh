#!/usr/bin/env bash
# Installs the build tree into a temporary prefix and uses it as another
# program would: the layout (the platform layer in the project's own
# folders), the names the libraries show, mvhost and windfx run from the
# prefix, the examples built with pkg-config and with find_package and run,
# and the engine's C interface against windfx --state and mvhost --repeat.
#
#   install_test.sh BUILD SOURCE CC CXX GENERATOR GENERATOR_PROGRAM MAKE "SANITIZE FLAGS"
set -euo pipefail

build=$1 source=$2 cc=$3 cxx=$4 generator=$5 generator_program=$6 make=$7 sanitize=${8:-}
work=$(mktemp -d "${TMPDIR:-/tmp}/windq7-install.XXXXXX")
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
export XDG_CONFIG_HOME=$work/config # mvhost's remembered settings stay here

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
# Runs a command that must succeed, showing its output when it does not.
run() {
  local out
  if ! out=$("$@" 2>&1); then
    fail "$* exited with an error:"
    echo "$out" >&2
    return 1
  fi
}

cmake --install "$build" --prefix "$prefix" >/dev/null

# ---- Layout: public libraries in lib/, the platform layer and the module
# in lib/windq7, headers under include/windq7 only.
for f in bin/mvhost bin/windfx lib/windq7/libKERNEL.so lib/windq7/libUSER.so lib/windq7/plugins/WINDQ7.so \
  include/windq7/engine.h include/windq7/engine.hpp include/windq7/fixmath.h include/windq7/fixmath.hpp \
  include/windq7/platform/kernel.h lib/pkgconfig/windq7.pc lib/cmake/WINDQ7/WINDQ7Config.cmake; do
  [ -e "$prefix/$f" ] || fail "$f is not installed"
done
loose=$(find "$prefix/lib" -mindepth 1 -maxdepth 1 ! -type d ! -name 'libwindq7engine.so*' ! -name 'libwindq7fixmath.so*')
[ -z "$loose" ] && [ "$(ls "$prefix/include")" = windq7 ] ||
  fail "files outside the project's folders: $loose $(ls "$prefix/include")"

# ---- The names the libraries show: the engine only its C interface, the
# fixed-point library exactly the 27 routines of the module's export table.
engine_names=$(nm -D --defined-only "$prefix/lib/libwindq7engine.so" | awk '{print $3}' | sort | tr '\n' ' ')
[ "$engine_names" = "windq7_advance_state windq7_error_text windq7_filter_image windq7_filter_rows " ] ||
  fail "libwindq7engine.so shows: $engine_names"
fixmath_names=$(nm -D --defined-only "$prefix/lib/libwindq7fixmath.so" | awk '{print $3}' | sort | tr '\n' ' ')
def_names=$(awk '/^EXPORTS/ {on = 1; next} on && NF && $1 !~ /^;/ {print $1}' "$source/resources/windq7.def" |
  grep -v -x -e ENTRYPOINT1 -e ABOUTDLGPROC -e WINDDLGPROC -e WEP | sort | tr '\n' ' ')
[ "$(wc -w <<<"$def_names")" -eq 27 ] && [ "$fixmath_names" = "$def_names" ] ||
  fail "libwindq7fixmath.so shows: $fixmath_names"

# ---- mvhost from the prefix finds the installed module.
listed=$("$prefix/bin/mvhost" list) || fail "mvhost list failed"
IFS=$'\t' read -r category command path <<<"$listed"
[ "$category" = Stylize ] && [ "$command" = "Wind..." ] &&
  [ "$(realpath "$path")" = "$(realpath "$prefix/lib/windq7/plugins/WINDQ7.so")" ] ||
  fail "mvhost list printed: $listed"

# ---- The examples, with pkg-config (a Makefile) and with find_package.
pc_prefix=$(PKG_CONFIG_LIBDIR="$prefix/lib/pkgconfig" pkg-config --variable=prefix windq7)
[ "$(realpath "$pc_prefix")" = "$(realpath "$prefix")" ] || fail "pkg-config places the prefix at $pc_prefix"
mkdir -p "$work/pkgconfig" "$work/config"
run env PKG_CONFIG_LIBDIR="$prefix/lib/pkgconfig" "$make" -s -C "$work/pkgconfig" \
  -f "$source/examples/Makefile" CC="$cc" CXX="$cxx" CFLAGS="-O2 -Wall -Werror $sanitize" \
  CXXFLAGS="-O2 -Wall -Werror $sanitize" LDFLAGS="$sanitize"
run cmake -S "$source/examples" -B "$work/cmake" -G "$generator" -DCMAKE_MAKE_PROGRAM="$generator_program" \
  -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" \
  -DCMAKE_C_FLAGS="-Wall -Werror $sanitize" -DCMAKE_CXX_FLAGS="-Wall -Werror $sanitize" \
  -DCMAKE_EXE_LINKER_FLAGS="$sanitize"
run cmake --build "$work/cmake"
# The Makefile as its comment says to run it: PKG_CONFIG_PATH in the
# environment, or after make's other arguments (which make does not hand to
# $(shell) by itself).
for form in environment argument; do
  mkdir -p "$work/make-$form"
  cp "$source"/examples/*.c "$source"/examples/*.cpp "$source/examples/Makefile" "$work/make-$form/"
  if [ $form = environment ]; then
    run env PKG_CONFIG_PATH="$prefix/lib/pkgconfig" "$make" -s -C "$work/make-$form" CC="$cc" CXX="$cxx" \
      CFLAGS="-O2 $sanitize" CXXFLAGS="-O2 $sanitize" LDFLAGS="$sanitize"
  else
    run "$make" -s -C "$work/make-$form" PKG_CONFIG_PATH="$prefix/lib/pkgconfig" CC="$cc" CXX="$cxx" \
      CFLAGS="-O2 $sanitize" CXXFLAGS="-O2 $sanitize" LDFLAGS="$sanitize"
  fi
  run "$work/make-$form/fixed_point"
done
# A C++14 project links the typed fixed-point header's target without
# asking for C++17 itself, and a C project links the same target.
mkdir -p "$work/cxx14" "$work/conly"
printf '%s\n' 'cmake_minimum_required(VERSION 3.20)' 'project(cxx14 LANGUAGES CXX)' \
  'set(CMAKE_CXX_STANDARD 14)' 'set(CMAKE_CXX_STANDARD_REQUIRED ON)' 'find_package(WINDQ7 1 REQUIRED)' \
  'add_executable(typed typed.cpp)' 'target_link_libraries(typed PRIVATE WINDQ7::fixmath)' \
  >"$work/cxx14/CMakeLists.txt"
cp "$source/examples/rotate_point.cpp" "$work/cxx14/typed.cpp"
printf '%s\n' 'cmake_minimum_required(VERSION 3.20)' 'project(conly LANGUAGES C)' 'find_package(WINDQ7 1 REQUIRED)' \
  'add_executable(fixed fixed.c)' 'target_link_libraries(fixed PRIVATE WINDQ7::fixmath m)' \
  >"$work/conly/CMakeLists.txt"
cp "$source/examples/fixed_point.c" "$work/conly/fixed.c"
for project in cxx14 conly; do
  run cmake -S "$work/$project" -B "$work/$project/build" -G "$generator" -DCMAKE_MAKE_PROGRAM="$generator_program" \
    -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" \
    -DCMAKE_C_FLAGS="-Wall -Werror $sanitize" -DCMAKE_CXX_FLAGS="-Wall -Werror $sanitize" \
    -DCMAKE_EXE_LINKER_FLAGS="$sanitize"
  run cmake --build "$work/$project/build"
done
run "$work/cxx14/build/typed"
run "$work/conly/build/fixed"

# The fixed-point routines on both processor paths (WINFLAGS 2 is an 80286).
for dir in pkgconfig cmake; do
  for flags in 2 0x408; do
    run env WINFLAGS=$flags "$work/$dir/fixed_point"
  done
done
run "$work/cmake/rotate_point"
run "$work/pkgconfig/rotate_point"
# The module by name and by ordinal through the loader, and by a plain dlopen.
run "$work/cmake/load_module"
# LeakSanitizer (GCC 12's, on glibc 2.36) misreads the thread-local blocks of
# a library that dlopen brings in (the platform layer has some) and crashes;
# its scan of everything else stays on.
run env LSAN_OPTIONS=use_tls=0 "$work/cmake/open_module" "$prefix/lib/windq7/plugins/WINDQ7.so"
run env LSAN_OPTIONS=use_tls=0 "$work/pkgconfig/open_module" "$prefix/lib/windq7/plugins/WINDQ7.so"

# ---- A module copied elsewhere: a host with both layers of the platform
# (mvhost) still loads it; a program with only KERNEL or none fails, and
# the message names the library that is missing.
mkdir "$work/elsewhere"
cp "$prefix/lib/windq7/plugins/WINDQ7.so" "$work/elsewhere/"
listed=$("$prefix/bin/mvhost" --plugins "$work/elsewhere" list) && [[ $listed == *"$work/elsewhere/WINDQ7.so"* ]] ||
  fail "mvhost does not list the copied module: $listed"
if message=$("$work/cmake/load_module" "$work/elsewhere/WINDQ7.so" 2>&1); then
  fail "the copied module loaded without libUSER.so"
elif [[ $message != *libUSER.so* ]]; then
  fail "the copied module's failure through the loader does not say what it needs: $message"
fi
if message=$(LSAN_OPTIONS=use_tls=0 "$work/pkgconfig/open_module" "$work/elsewhere/WINDQ7.so" 2>&1); then
  fail "the copied module opened without its platform layer"
elif [[ $message != *libKERNEL.so* || $message != *lib/windq7* ]]; then
  fail "the copied module's failure through dlopen does not say what it needs: $message"
fi

# ---- The engine's C interface against windfx and mvhost from the prefix.
# The state after a W x H image is the start advanced by W x H draws.
advance() { perl -e '($s, $n) = @ARGV; $s = ($s * 214013 + 2531011) % 4294967296 for 1 .. $n; print $s' "$1" "$2"; }
state_of() { sed -n 's/^state after the last row: //p' <<<"$1"; }
pixels_of() { perl -ne 'if (/^(\d+) (\d+)$/) { print $1 * $2; exit }' "$1"; }

# A photograph (the sample, streaked once so that it is a PPM) and a
# synthetic gray image with flat runs, ramps and noise.
run "$prefix/bin/windfx" "$source/samples/astronaut.png" "$work/photo.ppm" --method wind --direction left
perl -e 'binmode STDOUT; ($w, $h) = (203, 61); print "P5\n$w $h\n255\n"; srand(7);
  for $y (0 .. $h - 1) { for $x (0 .. $w - 1) {
    print chr($y % 3 == 0 ? int(rand(256)) : $y % 3 == 1 ? ($x * 5) % 256 : (rand() < 0.05 ? 20 : 235)) } }' \
  >"$work/gray.pgm"

for method in wind blast stagger; do
  for direction in left right; do
    pass="$method $direction"
    # From a state of the caller's choice, on three threads: windfx --state.
    out=$("$work/cmake/wind_image" "$work/photo.ppm" "$work/engine.ppm" $method $direction 12345 3) ||
      fail "$pass: wind_image failed"
    run "$prefix/bin/windfx" "$work/photo.ppm" "$work/windfx.ppm" --method $method --direction $direction \
      --state 12345
    cmp -s "$work/engine.ppm" "$work/windfx.ppm" || fail "$pass: the engine and windfx --state 12345 differ"
    [ "$(state_of "$out")" = "$(advance 12345 "$(pixels_of "$work/photo.ppm")")" ] || fail "$pass: state after the image: $out"

    # Twice from state 1, the second call continuing from the state the
    # first returned: mvhost --repeat 2 (the module's own protocol), and
    # windfx --state with that state.
    first=$("$work/pkgconfig/wind_image" "$work/photo.ppm" "$work/once.ppm" $method $direction) ||
      fail "$pass: wind_image failed"
    run "$work/pkgconfig/wind_image" "$work/once.ppm" "$work/twice.ppm" $method $direction "$(state_of "$first")"
    run "$prefix/bin/mvhost" apply "$work/photo.ppm" "$work/mvhost.ppm" --method $method --direction $direction \
      --repeat 2
    cmp -s "$work/twice.ppm" "$work/mvhost.ppm" || fail "$pass: twice through the engine is not mvhost --repeat 2"
    run "$prefix/bin/windfx" "$work/once.ppm" "$work/windfx.ppm" --method $method --direction $direction \
      --state "$(state_of "$first")"
    cmp -s "$work/twice.ppm" "$work/windfx.ppm" || fail "$pass: the second call is not windfx --state"
  done
done

# One plane, every thread count alike.
for threads in 1 4; do
  out=$("$work/pkgconfig/wind_image" "$work/gray.pgm" "$work/engine.pgm" stagger right 0xDEADBEEF $threads) ||
    fail "gray: wind_image failed"
  run "$prefix/bin/windfx" "$work/gray.pgm" "$work/windfx.pgm" --method stagger --direction right --state 0xDEADBEEF
  cmp -s "$work/engine.pgm" "$work/windfx.pgm" || fail "gray, $threads threads: the engine and windfx differ"
  [ "$(state_of "$out")" = "$(advance 3735928559 "$(pixels_of "$work/gray.pgm")")" ] || fail "gray: state after the image: $out"
done

# From another language's foreign-function interface (Python's ctypes): an
# image in memory filtered to windfx's bytes, and a refused call.  Python
# cannot load the sanitized library without preloading the sanitizer's
# runtime, so the sanitizer build leaves this to the C and C++ programs.
if [ -z "$sanitize" ]; then
  ffi_state=$(python3 - "$prefix/lib/libwindq7engine.so" "$work/ffi-in.ppm" "$work/ffi-out.ppm" <<'EOF'
import ctypes, sys
engine = ctypes.CDLL(sys.argv[1])
engine.windq7_filter_image.argtypes = [ctypes.c_void_p, ctypes.c_ssize_t] + [ctypes.c_int] * 5 + [
    ctypes.POINTER(ctypes.c_uint32), ctypes.c_int]
engine.windq7_error_text.restype = ctypes.c_char_p
width, height = 61, 17
pixels = (ctypes.c_uint8 * (width * height * 3))(*[(i * 37 + i // 11) % 256 for i in range(width * height * 3)])
header = b"P6\n%d %d\n255\n" % (width, height)
open(sys.argv[2], "wb").write(header + bytes(pixels))
state = ctypes.c_uint32(1)
code = engine.windq7_filter_image(pixels, width * 3, width, height, 3, 1, 1, ctypes.byref(state), 0)
assert code == 0, engine.windq7_error_text(code)
open(sys.argv[3], "wb").write(header + bytes(pixels))
refused = engine.windq7_filter_image(pixels, width * 3, width, height, 3, 7, 1, ctypes.byref(state), 0)
assert refused < 0 and b"method" in engine.windq7_error_text(refused), refused
print(state.value)
EOF
  ) || fail "the engine through ctypes failed"
  [ "$ffi_state" = "$(advance 1 $((61 * 17)))" ] || fail "the state through ctypes: $ffi_state"
  run "$prefix/bin/windfx" "$work/ffi-in.ppm" "$work/windfx-ffi.ppm" --method blast --direction right
  cmp -s "$work/ffi-out.ppm" "$work/windfx-ffi.ppm" || fail "the engine through ctypes and windfx differ"
fi

# ---- Manual pages and bash completion, installed.
for page in mvhost mvhost-apply windfx; do
  file=$prefix/share/man/man1/$page.1
  [ -f "$file" ] && grep -q "^\.TH ${page^^} " "$file" || fail "no manual page $page(1)"
done
grep -q 'method' "$prefix/share/man/man1/mvhost-apply.1" && grep -q 'state' "$prefix/share/man/man1/windfx.1" ||
  fail "the manual pages do not describe the options"
# What bash completion offers for a command line whose last word is being
# completed, one word a line.
completions() {
  PATH="$prefix/bin:$PATH" bash -c 'source "$1/share/bash-completion/completions/$2"; shift
    COMP_WORDS=("$@"); COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    function=$(complete -p "$1" | sed -n "s/.* -F \([^ ]*\) .*/\1/p")
    "$function" && printf "%s\n" "${COMPREPLY[@]}"' _ "$prefix" "$@"
}
while IFS='|' read -r words expected; do
  read -r -a line <<<"$words"
  [[ $words == *" " ]] && line+=("")
  offered=$(completions "${line[@]}" | tr '\n' ' ')
  for word in $expected; do
    [[ " $offered" == *" $word "* ]] || fail "completing '$words' offers '$offered', not $word"
  done
done <<EOF
mvhost |list info about apply
mvhost --pl|--plugins
mvhost apply in.png out.png --me|--method
mvhost apply in.png out.png --method s|stagger
mvhost --plugins dir apply in.png --rep|--repeat
mvhost apply in.png --direction |left right
mvhost info W|WINDQ7
mvhost apply $work/gr|$work/gray.pgm
windfx in.png out.png --|--threads --state --method
windfx in.png out.png --format w|webp
EOF

# ---- The GEGL operation: in GEGL's folder for the prefix, showing GEGL
# its two entry points only, and found by the gegl command both there and
# copied alone into the user's own GEGL folder.
gegl_module=$prefix/lib/gegl-0.4/windq7-wind.so
gegl_names=$(nm -D --defined-only "$gegl_module" | awk '{print $3}' | sort | tr '\n' ' ')
[ "$gegl_names" = "gegl_module_query gegl_module_register " ] || fail "windq7-wind.so shows: $gegl_names"
gegl_system=$(pkg-config --variable=pluginsdir gegl-0.4)
# The gegl command is not built with the sanitizers: in a sanitizer build it
# loads their run-time libraries first (GEGL's leaks are not ours).
gegl_env=()
if [ -n "$sanitize" ]; then
  gegl_env=("LD_PRELOAD=$("$cxx" -print-file-name=libasan.so):$("$cxx" -print-file-name=libubsan.so)"
    ASAN_OPTIONS=detect_leaks=0)
fi
run "$prefix/bin/windfx" "$work/photo.ppm" "$work/gegl-windfx.ppm" --method stagger --direction right
run env "${gegl_env[@]}" GEGL_PATH="$gegl_system:$prefix/lib/gegl-0.4" gegl -- gegl:load "path=$work/photo.ppm" \
  windq7:wind method=stagger direction=right gegl:ppm-save "path=$work/gegl-prefix.ppm" bitdepth=8
mkdir -p "$work/data/gegl-0.4/plug-ins"
cp "$gegl_module" "$work/data/gegl-0.4/plug-ins/"
run env -u GEGL_PATH "${gegl_env[@]}" XDG_DATA_HOME="$work/data" gegl -- gegl:load "path=$work/photo.ppm" \
  windq7:wind method=stagger direction=right gegl:ppm-save "path=$work/gegl-user.ppm" bitdepth=8
for made in "$work/gegl-prefix.ppm" "$work/gegl-user.ppm"; do
  cmp -s "$work/gegl-windfx.ppm" "$made" || fail "gegl with windq7:wind made $made unlike windfx"
done

# ---- The prefix moved as a whole still works: every run path is relative.
mv "$prefix" "$work/moved"
listed=$("$work/moved/bin/mvhost" list) && [[ $listed == *"$work/moved/bin/../lib/windq7/plugins/WINDQ7.so"* ]] ||
  fail "mvhost in a moved prefix lists: $listed"
run "$work/moved/bin/windfx" "$work/gray.pgm" "$work/moved.pgm" --method blast --direction left

if [ $failures -ne 0 ]; then
  echo "the installed tree does not work as documented (see above)" >&2
  exit 1
fi
echo "the installed tree works as documented"
