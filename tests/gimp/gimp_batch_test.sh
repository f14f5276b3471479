#!/usr/bin/env bash
# GIMP itself runs the plug-in: gimp-console in batch mode, with a profile
# folder of its own whose plug-in path holds the build tree's plug-in, calls
# the filter procedure through Script-Fu on the photograph and on grey, RGBA
# and grey+alpha copies of it (all six method and direction pairs on the
# photograph, a rectangular selection, the last values, 16-bit and
# floating-point copies) and saves each result; every one must hold exactly
# the pixels of mvhost apply on the same file, settings and area.  Images the
# filter cannot take and choices out of range must be refused with their
# message and leave the image clean, and an image that does not exist (or a
# drawable of another) is told as such.
#
# usage: gimp_batch_test.sh BUILD_DIR SOURCE_DIR WORK_DIR
set -euo pipefail
build=$1 source=$2 work=$3

rm -rf "$work"
mkdir -p "$work/profile" "$work/cache"
for folder in brushes gradients patterns palettes; do mkdir -p "$work/profile/$folder"; done
# The build tree's plug-ins first, then GIMP's own (the PNG loader and saver).
printf '(plug-in-path "%s/gimp/plug-ins:${gimp_plug_in_dir}/plug-ins")\n' "$build" >"$work/profile/gimprc"
export GIMP2_DIRECTORY=$work/profile XDG_CACHE_HOME=$work/cache

photo=$source/samples/astronaut.png
methods=(wind blast stagger)
directions=(left right)

# name input method direction rect(x y w h or "-") mode
cases=()
for m in 0 1 2; do
  for d in 0 1; do cases+=("rgb-${methods[m]}-${directions[d]} $photo $m $d - noninteractive"); done
done
cases+=(
  "gray-wind-right $work/gray.png 0 1 - noninteractive"
  "gray-stagger-left $work/gray.png 2 0 - noninteractive"
  "rgba-blast-right $work/rgba.png 1 1 - noninteractive"
  "rgba-stagger-right $work/rgba.png 2 1 - noninteractive"
  "graya-wind-left $work/graya.png 0 0 - noninteractive"
  "graya-blast-left $work/graya.png 1 0 - noninteractive"
  "rgb-rect-stagger-left $photo 2 0 7,300,1,150 noninteractive"
  "rgb-rect-blast-right $photo 1 1 100,60,300,200 noninteractive"
  # The last values are the choices of the case before, not its area.
  "rgba-last-blast-right $work/rgba.png 1 1 - last"
  "gray-last-blast-right $work/gray.png 1 1 - last"
)

# Images of higher precision are filtered on their 8-bit values: one made
# from an 8-bit file (gamma) comes back to it as mvhost's result; a linear
# one as GIMP's own 8-bit linear copy filtered.
# name input method direction precisions-before precisions-after [same-as,
# or - for the copy another case is compared with]
precision_cases=(
  "u16-gamma-blast-right $photo 1 1 PRECISION-U16-GAMMA PRECISION-U8-GAMMA"
  "float-gamma-stagger-left $photo 2 0 PRECISION-FLOAT-GAMMA PRECISION-U8-GAMMA"
  "graya-u16-gamma-wind-left $work/graya.png 0 0 PRECISION-U16-GAMMA PRECISION-U8-GAMMA"
  "float-linear-wind-right $photo 0 1 PRECISION-FLOAT-LINEAR PRECISION-U8-LINEAR,PRECISION-U8-GAMMA u8-linear-wind-right"
  "u8-linear-wind-right $photo 0 1 PRECISION-FLOAT-LINEAR,PRECISION-U8-LINEAR PRECISION-U8-GAMMA -"
)

helpers=$work/helpers.scm
cat >"$helpers" <<'SCM'
(define (load-image file) (car (file-png-load RUN-NONINTERACTIVE file file)))
(define (drawable-of image) (car (gimp-image-get-active-drawable image)))
(define (save-image image file)
  (file-png-save2 RUN-NONINTERACTIVE image (drawable-of image) file file 0 1 0 0 0 0 0 0 1))
(define (run-case name in out method direction rect mode)
  (let* ((image (load-image in)) (drawable (drawable-of image)))
    (if rect
        (gimp-image-select-rectangle image CHANNEL-OP-REPLACE (car rect) (cadr rect) (caddr rect) (cadddr rect)))
    (if (eq? mode 'last)
        (plug-in-windq7-wind RUN-WITH-LAST-VALS image drawable 0 0)
        (plug-in-windq7-wind RUN-NONINTERACTIVE image drawable method direction))
    (save-image image out)
    (gimp-image-delete image)
    (gimp-message (string-append "case done: " name))))
; A feathered ellipse: the filter works on the selection's bounds and GIMP
; blends the result in through the mask, which is saved beside the result,
; and the bounds go to the log.
(define (run-soft-case name in out mask-out method direction)
  (let* ((image (load-image in)) (layer (drawable-of image)))
    (gimp-context-set-feather TRUE)
    (gimp-context-set-feather-radius 60 60)
    (gimp-image-select-ellipse image CHANNEL-OP-REPLACE 120 80 300 260)
    (gimp-context-set-feather FALSE)
    (let* ((bounds (cdr (gimp-selection-bounds image))) (channel (car (gimp-selection-save image))))
      (gimp-selection-none image)
      (gimp-edit-copy channel)
      (let ((mask (car (gimp-edit-paste-as-new-image))))
        (file-png-save2 RUN-NONINTERACTIVE mask (drawable-of mask) mask-out mask-out 0 1 0 0 0 0 0 0 1)
        (gimp-image-delete mask))
      (gimp-image-select-item image CHANNEL-OP-REPLACE channel)
      (plug-in-windq7-wind RUN-NONINTERACTIVE image layer method direction)
      (file-png-save2 RUN-NONINTERACTIVE image layer out out 0 1 0 0 0 0 0 0 1)
      (gimp-message (string-append "soft bounds " name ": "
                                   (number->string (car bounds)) "," (number->string (cadr bounds)) ","
                                   (number->string (caddr bounds)) "," (number->string (cadddr bounds)))))
    (gimp-image-delete image)))
;; An image at other precisions: converted through the list `before`, filtered
;; there, converted through `after` and saved.
(define (convert-through image precisions)
  (for-each (lambda (p) (gimp-image-convert-precision image p)) precisions))
(define (run-precision-case name in out before after method direction)
  (let* ((image (load-image in)))
    (convert-through image before)
    (plug-in-windq7-wind RUN-NONINTERACTIVE image (drawable-of image) method direction)
    (convert-through image after)
    (save-image image out)
    (gimp-image-delete image)
    (gimp-message (string-append "case done: " name))))
SCM
cases_scm=$work/cases.scm
{
  echo "(begin"
  for c in "${cases[@]}"; do
    read -r name in m d rect mode <<<"$c"
    if [ "$rect" = - ]; then rect="#f"; else rect="'(${rect//,/ })"; fi
    [ "$mode" = last ] && mode="'last" || mode="'normal"
    echo "  (catch #f (run-case \"$name\" \"$in\" \"$work/$name.png\" $m $d $rect $mode))"
  done
  for c in "${precision_cases[@]}"; do
    read -r name in m d before after _ <<<"$c"
    echo "  (catch #f (run-precision-case \"$name\" \"$in\" \"$work/$name.png\" (list ${before//,/ }) (list ${after//,/ }) $m $d))"
  done
  echo "  (catch #f (run-soft-case \"soft\" \"$photo\" \"$work/soft.png\" \"$work/soft-mask.png\" 1 1))"
  echo ")"
} >"$cases_scm"

# Grey, RGBA and grey+alpha copies of the photograph; the transparency
# varies over the picture and the colour of transparent pixels is kept.
make_inputs="(let* ((gray (load-image \"$photo\")) (rgba (load-image \"$photo\")))
  (gimp-image-convert-grayscale gray) (save-image gray \"$work/gray.png\")
  (plug-in-colortoalpha RUN-NONINTERACTIVE rgba (drawable-of rgba) '(255 255 255))
  (save-image rgba \"$work/rgba.png\")
  (gimp-image-convert-grayscale rgba) (save-image rgba \"$work/graya.png\"))"

# A refusal: the call fails with its message (printed by the batch
# interpreter) and the image stays clean.
refusal() {
  local name=$1 prepare=$2 method=$3 direction=$4
  echo "(begin (load \"$helpers\")
  (let* ((image (load-image \"$photo\")) (drawable (drawable-of image)))
    $prepare (gimp-image-clean-all image)
    (catch #f (plug-in-windq7-wind RUN-NONINTERACTIVE image (drawable-of image) $method $direction))
    (gimp-message (string-append \"refusal $name: \" (if (= 0 (car (gimp-image-is-dirty image))) \"clean\" \"changed\")))
    (plug-in-windq7-wind RUN-NONINTERACTIVE image (drawable-of image) $method $direction)))"
}

# In a sanitizer build the plug-in is built with AddressSanitizer: its
# errors stop it (and show in the log, checked below), but leak reports are
# off, since they come from the GEGL and babl modules that GIMP's libraries
# load and unload again, which LeakSanitizer cannot even name.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
log=$work/gimp.log
gimp-console-2.10 -i -d -f -n \
  -b "(begin (load \"$helpers\") $make_inputs)" \
  -b "(begin (load \"$helpers\") (load \"$cases_scm\"))" \
  -b "$(refusal indexed '(gimp-image-convert-indexed image CONVERT-DITHER-NONE CONVERT-PALETTE-GENERATE 64 FALSE FALSE "")' 0 0)" \
  -b "$(refusal method '#t' 3 0)" \
  -b "$(refusal direction '#t' 0 -1)" \
  -b "(begin (load \"$helpers\") (let* ((image (load-image \"$photo\")))
    (plug-in-windq7-wind RUN-NONINTERACTIVE -1 (drawable-of image) 0 0)))" \
  -b "(begin (load \"$helpers\") (let* ((image (load-image \"$photo\")) (other (load-image \"$photo\")))
    (plug-in-windq7-wind RUN-NONINTERACTIVE other (drawable-of image) 0 0)))" \
  -b "(plug-in-windq7-wind-about RUN-NONINTERACTIVE)" \
  -b "(gimp-quit 0)" >"$log" 2>&1 || true

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
expect_log() {
  grep -qF -- "$1" "$log" || fail "GIMP's output lacks: $1"
}

for c in "${cases[@]}"; do
  read -r name in m d rect mode <<<"$c"
  args=(--method "${methods[m]}" --direction "${directions[d]}" --quiet)
  if [ "$rect" != - ]; then
    IFS=, read -r x y w h <<<"$rect"
    args+=(--rect "$y,$x,$((y + h)),$((x + w))")
  fi
  if [ ! -f "$work/$name.png" ]; then
    fail "$name: GIMP saved no result"
    continue
  fi
  XDG_CONFIG_HOME=$work/mvhost-config "$build/mvhost" apply "$in" "$work/$name-mvhost.png" "${args[@]}"
  "$build/tests/same_pixels" "$work/$name.png" "$work/$name-mvhost.png" || fail "$name: GIMP and mvhost differ"
done

for c in "${precision_cases[@]}"; do
  read -r name in m d before after same_as <<<"$c"
  if [ ! -f "$work/$name.png" ]; then
    fail "$name: GIMP saved no result"
  elif [ "$same_as" = - ]; then
    continue
  elif [ -n "$same_as" ]; then
    "$build/tests/same_pixels" "$work/$name.png" "$work/$same_as.png" || fail "$name: unlike $same_as"
  else
    XDG_CONFIG_HOME=$work/mvhost-config "$build/mvhost" apply "$in" "$work/$name-mvhost.png" \
      --method "${methods[m]}" --direction "${directions[d]}" --quiet
    "$build/tests/same_pixels" "$work/$name.png" "$work/$name-mvhost.png" || fail "$name: GIMP and mvhost differ"
  fi
done

# The soft selection: fully selected pixels are mvhost's over the bounds,
# unselected ones the photograph's.
bounds=$(sed -n 's/.*soft bounds soft: \([0-9,]*\).*/\1/p' "$log" | head -1)
if [ -n "$bounds" ] && [ -f "$work/soft.png" ]; then
  IFS=, read -r x1 y1 x2 y2 <<<"$bounds"
  XDG_CONFIG_HOME=$work/mvhost-config "$build/mvhost" apply "$photo" "$work/soft-mvhost.png" \
    --method blast --direction right --rect "$y1,$x1,$y2,$x2" --quiet
  "$build/tests/same_pixels" --where "$work/soft-mask.png" 255 "$work/soft.png" "$work/soft-mvhost.png" ||
    fail "soft: the fully selected pixels are not mvhost's"
  "$build/tests/same_pixels" --where "$work/soft-mask.png" 0 "$work/soft.png" "$photo" ||
    fail "soft: the unselected pixels changed"
else
  fail "soft: GIMP saved no result or gave no bounds"
fi

expect_log "refusal indexed: clean"
expect_log "indexed images are not supported; convert the image with Image > Mode > RGB (or Grayscale) first"
expect_log "refusal method: clean"
expect_log "method 3 is out of range (0 Wind, 1 Blast, 2 Stagger)"
expect_log "refusal direction: clean"
expect_log "direction -1 is out of range (0 Left, 1 Right)"
expect_log "image -1 does not exist (it may have been closed)"
expect_log "the drawable given belongs to another image than image"
expect_log "Wind V 2.5"
if grep -E "ERROR: AddressSanitizer|runtime error:" "$log"; then fail "the plug-in hit a sanitizer error"; fi

# GIMP's record of the plug-in: the procedure under Filters > Stylize.
pluginrc=$work/profile/pluginrc
grep -qF '"plug-in-windq7-wind"' "$pluginrc" || fail "pluginrc lists no plug-in-windq7-wind"
grep -qF '"<Image>/Filters/Stylize"' "$pluginrc" || fail "pluginrc has no menu path <Image>/Filters/Stylize"
grep -qF '"_Wind..."' "$pluginrc" || fail "pluginrc has no menu label _Wind..."

if [ "$failures" -ne 0 ]; then
  echo "--- GIMP's output ---"
  cat "$log"
  exit 1
fi
echo "GIMP's results are mvhost's"
