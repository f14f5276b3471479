/*
 * `mvhost apply`: one image IN into OUT, or several into --out-dir, the
 * Parameters call made once (from the terminal, a script or the remembered
 * block) and each image filtered as by a freshly loaded module, or with
 * --continue-sequence one random sequence running on from image to image.
 */
#ifndef MVHOST_APPLY_H
#define MVHOST_APPLY_H

#include "mvhost_options.h"

namespace mvhost {

/* Runs the command; returns the exit code (0, 1, 2 or 130).  Messages go
   to stderr, prefixed "mvhost: ". */
int RunApplyCommand(const Options &options);

}  // namespace mvhost

#endif
