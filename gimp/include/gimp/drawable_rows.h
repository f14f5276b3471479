/*
 * A GIMP drawable as the rows of an image: the reader hands out the rows of
 * the area to filter from the drawable's buffer, the writer puts the
 * filtered rows into its shadow buffer, both in the drawable's own 8-bit
 * format (grey, grey and alpha, RGB and RGBA are 1, 2, 3 and 4 planes).
 */
#ifndef GIMP_DRAWABLE_ROWS_H
#define GIMP_DRAWABLE_ROWS_H

#include <libgimp/gimp.h>

#include <memory>
#include <string>

#include "host/filter_run.h"

namespace gimp {

/* The part of a drawable to filter, in the drawable's coordinates. */
struct FilterArea {
    int x = 0, y = 0, width = 0, height = 0;
    int planes = 0;
    const Babl *format = nullptr; /* the 8-bit format of the rows */
    bool empty = false; /* the selection does not reach the drawable */
};

/* The area to filter (the selection's bounds within the drawable), or
   false with a message that says what to do about an image the filter
   cannot work on: an image that does not exist or a drawable of another
   one, indexed colours, an area beyond the filter's WINDQ7_MAX_SIDE
   pixels. */
bool CheckDrawable(gint32 image, gint32 drawable, FilterArea &area, std::string &error);

/* The rows of `area` from the drawable's buffer, and a writer into its
   shadow buffer for the same rows.  Both keep their buffer until they go. */
std::unique_ptr<pluginhost::RowSource> OpenDrawableReader(gint32 drawable, const FilterArea &area);
std::unique_ptr<pluginhost::RowSink> OpenShadowWriter(gint32 drawable, const FilterArea &area);

}  // namespace gimp

#endif
