/* The Wind filter's preview in GIMP. */
#include "gimp/wind_preview.h"

#include <cstring>

#include "windq7/engine.h"

namespace gimp {

namespace {

/* The 8-bit format the preview shows: the area's planes with the display's
   gamma curve. */
const Babl *ShownFormat(int planes) {
    switch (planes) {
    case 1: return babl_format("Y' u8");
    case 2: return babl_format("Y'A u8");
    case 3: return babl_format("R'G'B' u8");
    default: return babl_format("R'G'B'A u8");
    }
}

// The cases must match those of ShownFormat, because the bytes converted to that format are drawn
// as this type.
GimpImageType ShownType(int planes) {
    switch (planes) {
    case 1: return GIMP_GRAY_IMAGE;
    case 2: return GIMP_GRAYA_IMAGE;
    case 3: return GIMP_RGB_IMAGE;
    default: return GIMP_RGBA_IMAGE;
    }
}

}  // namespace

bool FilterShownRows(const FilterArea &area, const GeglRectangle &shown, int method, int direction,
                     std::vector<uint8_t> &areaRows, std::vector<uint8_t> &pixels) {
    // The rows common to view and area, `bottom` excluded. With an area from y 10, 100 high, and a
    // view from y 0, 64 high, they run from 10 to 64, which is 54 rows.
    const int top = shown.y > area.y ? shown.y : area.y;
    const int bottom = shown.y + shown.height < area.y + area.height ? shown.y + shown.height : area.y + area.height;
    // A view wholly above or below the area has nothing to filter; `pixels` stays as it was read,
    // and that counts as success.
    if (bottom <= top) return true;
    const size_t planes = size_t(area.planes), rowBytes = size_t(area.width) * planes;
    // The rows of the area above the view are skipped, but their effect on the random state is
    // not: with the area at y 10 and the view at y 40, the state moves on by 30 rows of the area's
    // full width.
    uint32_t state = windq7_advance_state(1, area.width, top - area.y);
    if (windq7_filter_rows(areaRows.data(), ptrdiff_t(rowBytes), area.width, bottom - top, area.planes, 0, bottom - top,
                           method, direction, &state, 0) != WINDQ7_OK)
        return false;
    // The filtered part of each shown row: the columns it shares with the area.
    const int left = shown.x > area.x ? shown.x : area.x;
    const int right = shown.x + shown.width < area.x + area.width ? shown.x + shown.width : area.x + area.width;
    if (right <= left) return true;
    for (int y = top; y < bottom; ++y) {
        // The two buffers have different origins: `areaRows` begins at (area.x, top), `pixels` at
        // (shown.x, shown.y). With area.x 10, shown.x 0 and 3 planes, a row is copied from byte 0
        // to byte 30.
        const uint8_t *from = areaRows.data() + size_t(y - top) * rowBytes + size_t(left - area.x) * planes;
        uint8_t *to = pixels.data() + (size_t(y - shown.y) * size_t(shown.width) + size_t(left - shown.x)) * planes;
        std::memcpy(to, from, size_t(right - left) * planes);
    }
    return true;
}

WindPreview::WindPreview(gint32 drawable, const FilterArea &area) : drawable_(drawable), area_(area) {
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window_), "Wind preview");
    gtk_window_set_type_hint(GTK_WINDOW(window_), GDK_WINDOW_TYPE_HINT_UTILITY);
    gtk_window_set_default_size(GTK_WINDOW(window_), 320, 320);
    gtk_container_set_border_width(GTK_CONTAINER(window_), 6);
    preview_ = gimp_drawable_preview_new_from_drawable_id(drawable);
    gtk_container_add(GTK_CONTAINER(window_), preview_);
    // Until Show brings a choice, both numbers are -1 and a redraw from this signal shows the
    // unfiltered drawable.
    g_signal_connect(preview_, "invalidated", G_CALLBACK(OnInvalidated), this);
    // The person closes the dialog, not the preview.
    g_signal_connect(window_, "delete-event", G_CALLBACK(gtk_true), nullptr);
    gtk_widget_show_all(window_);
}

WindPreview::~WindPreview() {
    // The handler goes first, so that no signal sent while the widgets are destroyed can reach
    // this object. The preview is a child of the window and goes with it.
    g_signal_handlers_disconnect_by_data(preview_, this);
    gtk_widget_destroy(window_);
}

void WindPreview::Show(int method, int direction) {
    // The dialog also reports changes of focus, which need no new drawing. Moves of the view do
    // not pass through here but through OnInvalidated.
    if (method == method_ && direction == direction_) return;
    method_ = method;
    direction_ = direction;
    Draw();
}

void WindPreview::OnInvalidated(GimpPreview *, gpointer self) { static_cast<WindPreview *>(self)->Draw(); }

void WindPreview::Draw() {
    GimpPreview *preview = GIMP_PREVIEW(preview_);
    GeglRectangle shown = {0, 0, 0, 0};
    gimp_preview_get_position(preview, &shown.x, &shown.y);
    gimp_preview_get_size(preview, &shown.width, &shown.height);
    if (shown.width <= 0 || shown.height <= 0 || area_.empty) return;
    // This returns a reference of our own, released below once the pixels have been copied out.
    GeglBuffer *buffer = gimp_drawable_get_buffer(drawable_);
    if (!buffer) return;
    const size_t planes = size_t(area_.planes);
    std::vector<uint8_t> pixels(size_t(shown.width) * size_t(shown.height) * planes);
    // The view is read in the area's format, because the filter must work on the same bytes as the
    // run; conversion for display comes last. Places outside the drawable read as zeros.
    gegl_buffer_get(buffer, &shown, 1.0, area_.format, pixels.data(), GEGL_AUTO_ROWSTRIDE, GEGL_ABYSS_NONE);
    // With the preview's own check box off, or a set without a checked button (-1), the view is
    // drawn unfiltered.
    const bool filtered = gimp_preview_get_update(preview) && method_ >= 0 && direction_ >= 0;
    if (filtered) {
        // These bounds must be worked out as in FilterShownRows, which takes the first of `rows`
        // to be this `top`.
        const int top = shown.y > area_.y ? shown.y : area_.y;
        const int bottom =
            shown.y + shown.height < area_.y + area_.height ? shown.y + shown.height : area_.y + area_.height;
        if (bottom > top) {
            // Whole rows of the area are needed even for a narrow view, since pixels outside it
            // can affect those inside.
            std::vector<uint8_t> rows(size_t(area_.width) * size_t(bottom - top) * planes);
            const GeglRectangle full = {area_.x, top, area_.width, bottom - top};
            gegl_buffer_get(buffer, &full, 1.0, area_.format, rows.data(), GEGL_AUTO_ROWSTRIDE, GEGL_ABYSS_NONE);
            // A refusal by the engine leaves `pixels` untouched, as they are written only after it
            // succeeds; the view then shows the original.
            FilterShownRows(area_, shown, method_, direction_, rows, pixels);
        }
    }
    g_object_unref(buffer);
    // Both formats have one byte per plane, so the sizes agree; babl_process counts pixels, not
    // bytes.
    std::vector<uint8_t> display(pixels.size());
    babl_process(babl_fish(area_.format, ShownFormat(area_.planes)), pixels.data(), display.data(),
                 long(shown.width) * shown.height);
    gimp_preview_area_draw(GIMP_PREVIEW_AREA(gimp_preview_get_area(preview)), 0, 0, shown.width, shown.height,
                           ShownType(area_.planes), display.data(), int(size_t(shown.width) * planes));
}

}  // namespace gimp
