/*
 * Stopping long work inside the readers and writers.  A program that takes
 * cancel signals names its test here; work that runs long inside one
 * library call (decoding a whole interlaced PNG, a progressive JPEG, a
 * large TIFF strip, a WebP picture; encoding a WebP picture; turning a
 * picture upright) asks it as it goes and fails at once when it answers
 * yes.  Without a test nothing is ever cancelled.
 */
#ifndef IMAGEIO_CANCEL_H
#define IMAGEIO_CANCEL_H

namespace imageio {

/* The test asked; it must be safe to call from any thread. */
void SetCancelTest(bool (*test)());

/* The test's answer, false when none was set. */
bool Cancelled();

}  // namespace imageio

#endif
