/*
 * What the parts of KERNEL share among themselves and nobody else uses:
 * the handles of loaded resources (which come from the same pool as the
 * handles of global blocks, so that neither can be mistaken for the
 * other) and the reading of numbers.
 */
#ifndef PLATFORM_KERNEL_INTERNAL_H
#define PLATFORM_KERNEL_INTERNAL_H

#include <stddef.h>
#include <stdint.h>

#include "platform/kernel.h"

namespace kernel_internal {

/* A handle for `size` read-only bytes at `data` (kept by a loaded module);
   0 when the handle pool is exhausted. */
HGLOBAL NewResourceHandle(const void *data, uint32_t size);
/* The bytes behind a resource handle, NULL for any other handle. */
const void *ResourceHandleData(HGLOBAL handle);
/* Gives the handle back to the pool; false when it is no resource handle. */
bool ReleaseResourceHandle(HGLOBAL handle);

/* The `length` characters at `text` as a number: decimal digits, or 0x (0X)
   and hexadecimal digits, the whole text, no more than `limit`.  False for
   anything else, `out` untouched. */
bool ParseNumber(const char *text, size_t length, uint32_t limit, uint32_t *out);

}  // namespace kernel_internal

#endif
