/*
 * The preview beside the Wind filter's Parameters dialog: GIMP's drawable
 * preview, showing for the part of the image in view exactly what the run
 * will give there.  A row of the result depends only on its own input row
 * and on the random state at its start, so the preview filters just the
 * full rows of the filter area that are in view, each from the state the
 * run reaches at that row (the whole-image engine, which gives the module's
 * bytes), and redraws at once when a choice changes or the view moves.
 */
#ifndef GIMP_WIND_PREVIEW_H
#define GIMP_WIND_PREVIEW_H

#include <libgimp/gimp.h>
#include <libgimp/gimpui.h>

#include <cstdint>
#include <vector>

#include "gimp/drawable_rows.h"

namespace gimp {

/* The pixels of `shown` (drawable coordinates) after the run with `method`
   and `direction`: `pixels` holds `shown` in the area's 8-bit format and
   `areaRows` the full rows of the filter area that `shown` crosses, from
   its row `shown.y` (or the area's first row, if lower) on; both are
   changed.  False when the engine refuses the rows. */
bool FilterShownRows(const FilterArea &area, const GeglRectangle &shown, int method, int direction,
                     std::vector<uint8_t> &areaRows, std::vector<uint8_t> &pixels);

class WindPreview {
public:
    WindPreview(gint32 drawable, const FilterArea &area);
    ~WindPreview();
    WindPreview(const WindPreview &) = delete;
    WindPreview &operator=(const WindPreview &) = delete;

    /* The window holding the preview (shown beside the dialog). */
    GtkWidget *window() const { return window_; }
    /* Draws the part in view with these choices. */
    void Show(int method, int direction);

private:
    static void OnInvalidated(GimpPreview *preview, gpointer self);
    void Draw();

    gint32 drawable_;
    FilterArea area_;
    GtkWidget *window_ = nullptr;
    GtkWidget *preview_ = nullptr;
    int method_ = -1, direction_ = -1;
};

}  // namespace gimp

#endif
