/*
 * windq7:wind, the Wind filter as a GEGL operation.
 *
 * A row of the result depends only on the same row of the input and on the
 * generator state at its start, and the state before row r of the image is
 * the state 1 advanced by r rows of the image's width.  So any region of the
 * result is made from the full-width rows it covers, each band started at
 * its own state, and the bytes are those of the whole image filtered from
 * its first row.  Filtered rows are kept, so that tiles side by side (GEGL
 * asks for them one at a time, or from several threads at once) filter
 * each row once.
 */
#ifdef GEGL_PROPERTIES

enum_start(windq7_wind_method)
  enum_value(WINDQ7_WIND_METHOD_WIND, windq7_method_name(WINDQ7_WIND), "Wind")
  enum_value(WINDQ7_WIND_METHOD_BLAST, windq7_method_name(WINDQ7_BLAST), "Blast")
  enum_value(WINDQ7_WIND_METHOD_STAGGER, windq7_method_name(WINDQ7_STAGGER), "Stagger")
enum_end(WindQ7WindMethod)

enum_start(windq7_wind_direction)
  enum_value(WINDQ7_WIND_DIRECTION_LEFT, windq7_direction_name(WINDQ7_LEFT), "Left")
  enum_value(WINDQ7_WIND_DIRECTION_RIGHT, windq7_direction_name(WINDQ7_RIGHT), "Right")
enum_end(WindQ7WindDirection)

property_enum(method, "Method", WindQ7WindMethod, windq7_wind_method, WINDQ7_WIND_METHOD_WIND)
  description("Wind averages darker pixels with the brighter one behind them, Blast copies the brighter pixel "
              "over darker ones, Stagger shifts pixels along")
property_enum(direction, "Direction", WindQ7WindDirection, windq7_wind_direction, WINDQ7_WIND_DIRECTION_LEFT)
  description("The way the streaks run from their bright start")

#else

#define GEGL_OP_FILTER
#define GEGL_OP_NAME windq7_wind
#define GEGL_OP_C_SOURCE wind.cpp
/* The text domain GEGL looks the choices' names up in; with no catalogue
   installed they stay as written. */
#define GETTEXT_PACKAGE "windq7"

#include <libintl.h>

/* The choices' names, which the properties below take. */
#include "windq7/wind.h"

#include <gegl-op.h>

#include "wind_rows.h"
#include "windq7/engine.h"

#include <algorithm>
#include <atomic>
#include <vector>

static_assert(int(WINDQ7_WIND_METHOD_WIND) == WINDQ7_WIND && int(WINDQ7_WIND_METHOD_BLAST) == WINDQ7_BLAST &&
                  int(WINDQ7_WIND_METHOD_STAGGER) == WINDQ7_STAGGER,
              "the method property counts as the engine does");
static_assert(int(WINDQ7_WIND_DIRECTION_LEFT) == WINDQ7_LEFT && int(WINDQ7_WIND_DIRECTION_RIGHT) == WINDQ7_RIGHT,
              "the direction property counts as the engine does");

namespace {

/* The operation's kept rows, made when first needed and freed with it. */
constexpr const char *kRowsKey = "windq7-wind-rows";

gegl::FilteredRows &RowsOf(GeglOperation *operation) {
    auto *rows = static_cast<gegl::FilteredRows *>(g_object_get_data(G_OBJECT(operation), kRowsKey));
    return *rows;
}

void FreeRows(gpointer rows) { delete static_cast<gegl::FilteredRows *>(rows); }

/* The input's box, or an empty one when nothing is connected. */
GeglRectangle InputBox(GeglOperation *operation) {
    const GeglRectangle *box = gegl_operation_source_get_bounding_box(operation, "input");
    return box ? *box : GeglRectangle{0, 0, 0, 0};
}

/* The filter works on the input's own components, 8 bits each, with its
   own space: grey stays grey and alpha stays (not premultiplied), so the
   planes and bytes are those of the image file the input came from.  Any
   other model or precision GEGL converts to the nearest of these. */
void prepare(GeglOperation *operation) {
    const Babl *input = gegl_operation_get_source_format(operation, "input");
    bool grey = false, alpha = true;
    const Babl *space = nullptr;
    if (input) {
        const BablModelFlag model = babl_get_model_flags(babl_format_get_model(input));
        grey = (model & BABL_MODEL_FLAG_GRAY) != 0;
        alpha = babl_format_has_alpha(input) != 0;
        // An RGB or grey space carries over; a CMYK one cannot hold RGB.
        if ((model & BABL_MODEL_FLAG_CMYK) == 0) space = babl_format_get_space(input);
    }
    const char *encoding = grey ? (alpha ? "Y'A u8" : "Y' u8") : (alpha ? "R'G'B'A u8" : "R'G'B' u8");
    const Babl *format = babl_format_with_space(encoding, space);
    gegl_operation_set_format(operation, "input", format);
    gegl_operation_set_format(operation, "output", format);

    if (!g_object_get_data(G_OBJECT(operation), kRowsKey))
        g_object_set_data_full(G_OBJECT(operation), kRowsKey, new gegl::FilteredRows(), FreeRows);
}

/* The full-width rows of a region, inside the input. */
GeglRectangle FullRows(GeglOperation *operation, const GeglRectangle *roi) {
    const GeglRectangle box = InputBox(operation);
    if (box.width <= 0 || box.height <= 0) return *roi;
    GeglRectangle rows{box.x, roi->y, box.width, roi->height};
    gegl_rectangle_intersect(&rows, &rows, &box);
    return rows;
}

GeglRectangle get_required_for_output(GeglOperation *operation, const gchar *, const GeglRectangle *roi) {
    return FullRows(operation, roi);
}

/* A changed input pixel changes its own row only, but all of it. */
GeglRectangle get_invalidated_by_change(GeglOperation *operation, const gchar *, const GeglRectangle *roi) {
    return FullRows(operation, roi);
}

/* Rows a thread takes at a time.  A row's cost depends on its pixels
   (Stagger's walks on a photograph differ threefold between parts of it),
   so an even split of a region into one band per thread leaves the others
   waiting for the dearest band; bands this small, taken in turn, even the
   load out, and a band's buffer stays in its thread's cache from reading
   the input to writing the result. */
constexpr int kBandRows = 32;

/* A region's work, shared by the threads that take its bands in turn. */
struct RegionJob {
    gegl::FilteredRows *kept;
    GeglBuffer *input;
    GeglBuffer *output;
    const Babl *format;
    gegl::RowKey key;
    GeglRectangle region;
    size_t rowBytes;
    bool keep; /* the region is narrower than the image: keep its rows for the ones beside it */
    int bands;
    std::atomic<int> next{0};
    std::atomic<bool> failed{false};
};

/* One thread's part: bands of full-width rows read, filtered (or taken
   from kept rows) and the region's columns of them written, until none
   are left or one fails. */
void FilterBands(RegionJob &job) {
    std::vector<uint8_t> rows(job.rowBytes * static_cast<size_t>(std::min(kBandRows, job.region.height)));
    const GeglRectangle &region = job.region;
    const size_t skip = static_cast<size_t>(region.x - job.key.left) * static_cast<size_t>(job.key.planes);
    for (int band; !job.failed.load(std::memory_order_relaxed) && (band = job.next.fetch_add(1)) < job.bands;) {
        const int top = region.y + band * kBandRows;
        const int height = std::min(kBandRows, region.y + region.height - top);
        const GeglRectangle full{job.key.left, top, job.key.width, height};
        gegl_buffer_get(job.input, &full, 1.0, job.format, rows.data(), static_cast<gint>(job.rowBytes),
                        GEGL_ABYSS_NONE);
        if (!job.kept->Filter(job.key, top - job.key.top, height, rows.data(), job.keep)) {
            job.failed = true;
            return;
        }
        const GeglRectangle part{region.x, top, region.width, height};
        gegl_buffer_set(job.output, &part, 0, job.format, rows.data() + skip, static_cast<gint>(job.rowBytes));
    }
}

/* GEGL hands the operation each region whole (it is not threaded by
   GEGL), and the region's bands are shared out among GEGL's threads here;
   a region asked for from one of those threads is done on it alone. */
gboolean process(GeglOperation *operation, GeglBuffer *input, GeglBuffer *output, const GeglRectangle *result,
                 gint) {
    const GeglProperties *o = GEGL_PROPERTIES(operation);
    const Babl *format = gegl_operation_get_format(operation, "output");
    const GeglRectangle box = InputBox(operation);
    RegionJob job;
    if (!gegl_rectangle_intersect(&job.region, result, &box)) return TRUE;

    job.kept = &RowsOf(operation);
    job.input = input;
    job.output = output;
    job.format = format;
    job.key = gegl::RowKey{static_cast<int>(o->method),
                           static_cast<int>(o->direction),
                           box.width,
                           babl_format_get_n_components(format),
                           box.x,
                           box.y,
                           format};
    job.rowBytes = static_cast<size_t>(box.width) * static_cast<size_t>(job.key.planes);
    // Rows asked for across the whole width are all given out at once; only
    // those of a narrower region are kept for the regions beside it.
    job.keep = job.region.width < box.width;
    job.bands = (job.region.height + kBandRows - 1) / kBandRows;

    gint threads = 1;
    g_object_get(gegl_config(), "threads", &threads, nullptr);
    gegl_parallel_distribute(std::min(threads, job.bands), [&job](gint, gint) { FilterBands(job); });
    return job.failed ? FALSE : TRUE;
}

}  // namespace

static void gegl_op_class_init(GeglOpClass *klass) {
    GeglOperationClass *operation_class = GEGL_OPERATION_CLASS(klass);
    GeglOperationFilterClass *filter_class = GEGL_OPERATION_FILTER_CLASS(klass);

    operation_class->prepare = prepare;
    operation_class->get_required_for_output = get_required_for_output;
    operation_class->get_invalidated_by_change = get_invalidated_by_change;
    operation_class->threaded = FALSE;
    operation_class->want_in_place = FALSE;
    filter_class->process = process;

    // The title is the module's command without the ellipsis that, in a
    // menu, announces its dialog; GEGL shows the choices itself.
    gegl_operation_class_set_keys(operation_class, "name", "windq7:wind", "title", WINDQ7_GEGL_TITLE, "categories",
                                  WINDQ7_GEGL_CATEGORY, "description", WINDQ7_GEGL_DESCRIPTION, nullptr);
}

#endif
