/*
 * windq7:wind through GEGL's own interface: every region asked of a fresh
 * graph (shuffled tiles, single pixels, thin strips, the whole image on
 * GEGL's threads) holds the bytes of that region of the engine's whole
 * result, for each of the four pixel formats the operation works on and for
 * an input GEGL converts from floating point; new choices and new input
 * pixels on the same graph give their own result, not kept rows of the old
 * ones; and tiles side by side filter each row once.
 *
 * The count: this program defines windq7_filter_rows itself, adding up the
 * rows asked for before it hands the call on to the engine's library, and
 * as a program its definition comes first for the operation's module too.
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <gegl.h>

#include "windq7/engine.h"

static gint rows_filtered;
static int failures;

typedef int (*FilterRows)(uint8_t *, ptrdiff_t, int, int, int, int, int, int, int, uint32_t *, int);

int windq7_filter_rows(uint8_t *pixels, ptrdiff_t stride, int width, int height, int planes, int first_row,
                       int row_count, int method, int direction, uint32_t *state, int threads) {
    static FilterRows engine;
    if (!engine) engine = (FilterRows)dlsym(RTLD_NEXT, "windq7_filter_rows");
    g_atomic_int_add(&rows_filtered, row_count);
    return engine(pixels, stride, width, height, planes, first_row, row_count, method, direction, state, threads);
}

#define CHECK(condition, ...)                                                                                  \
    do {                                                                                                       \
        if (!(condition)) {                                                                                    \
            fprintf(stderr, "%s:%d: ", __FILE__, __LINE__);                                                    \
            fprintf(stderr, __VA_ARGS__);                                                                      \
            fputc('\n', stderr);                                                                               \
            ++failures;                                                                                        \
        }                                                                                                      \
    } while (0)

enum { kWidth = 333, kHeight = 257 };

typedef struct {
    const char *input_format; /* what the graph's source holds */
    const char *format; /* what the operation works on, and the test reads */
    int planes;
} FormatCase;

static const FormatCase kFormats[] = {
    {"Y' u8", "Y' u8", 1},
    {"Y'A u8", "Y'A u8", 2},
    {"R'G'B' u8", "R'G'B' u8", 3},
    {"R'G'B'A u8", "R'G'B'A u8", 4},
    /* Floating-point values of 8-bit ones come back as the same 8 bits. */
    {"R'G'B'A float", "R'G'B'A u8", 4},
};

typedef struct {
    const char *method, *direction;
    int method_value, direction_value;
} PassCase;

static const PassCase kPasses[] = {
    {"wind", "left", WINDQ7_WIND, WINDQ7_LEFT},       {"wind", "right", WINDQ7_WIND, WINDQ7_RIGHT},
    {"blast", "left", WINDQ7_BLAST, WINDQ7_LEFT},     {"blast", "right", WINDQ7_BLAST, WINDQ7_RIGHT},
    {"stagger", "left", WINDQ7_STAGGER, WINDQ7_LEFT}, {"stagger", "right", WINDQ7_STAGGER, WINDQ7_RIGHT},
};

/* Smooth and noisy parts, so that the walks meet brighter and darker
   neighbours; `seed` makes another image. */
static guint8 *MakePixels(int planes, guint32 seed) {
    const size_t count = (size_t)kWidth * kHeight * (size_t)planes;
    guint8 *pixels = g_malloc(count);
    for (size_t i = 0; i < count; ++i) {
        seed = seed * 1103515245u + 12345u;
        const size_t x = (i / (size_t)planes) % kWidth;
        pixels[i] = (guint8)(x * 255 / (kWidth - 1) / 2 + ((seed >> 16) & 0x7F));
    }
    return pixels;
}

/* The engine on the whole image, from state 1 at its first row. */
static guint8 *WholeResult(const guint8 *pixels, int planes, const PassCase *pass) {
    const size_t count = (size_t)kWidth * kHeight * (size_t)planes;
    guint8 *out = g_memdup2(pixels, count);
    uint32_t state = 1;
    const int result = windq7_filter_image(out, (ptrdiff_t)kWidth * planes, kWidth, kHeight, planes,
                                           pass->method_value, pass->direction_value, &state, 0);
    CHECK(result == WINDQ7_OK, "engine: %s", windq7_error_text(result));
    return out;
}

typedef struct {
    GeglNode *graph, *source, *wind;
    GeglBuffer *buffer;
} Graph;

static Graph NewGraph(const FormatCase *format, const guint8 *pixels, const PassCase *pass) {
    Graph g;
    const GeglRectangle box = {0, 0, kWidth, kHeight};
    g.buffer = gegl_buffer_new(&box, babl_format(format->input_format));
    gegl_buffer_set(g.buffer, &box, 0, babl_format(format->format), pixels, GEGL_AUTO_ROWSTRIDE);
    g.graph = gegl_node_new();
    g.source = gegl_node_new_child(g.graph, "operation", "gegl:buffer-source", "buffer", g.buffer, NULL);
    g.wind = gegl_node_new_child(g.graph, "operation", "windq7:wind", NULL);
    gegl_node_set(g.wind, "method", pass->method_value, "direction", pass->direction_value, NULL);
    gegl_node_link(g.source, g.wind);
    return g;
}

static void FreeGraph(Graph *g) {
    g_object_unref(g->graph);
    g_object_unref(g->buffer);
}

/* Asks the graph for `r` and compares it with that region of `whole`;
   false at the first byte that differs. */
static int RegionMatches(const Graph *g, const FormatCase *format, const guint8 *whole, GeglRectangle r,
                         const char *what) {
    const int planes = format->planes;
    guint8 *got = g_malloc((size_t)r.width * r.height * planes);
    gegl_node_blit(g->wind, 1.0, &r, babl_format(format->format), got, r.width * planes, GEGL_BLIT_DEFAULT);
    int same = 1;
    for (int y = 0; y < r.height && same; ++y) {
        const guint8 *a = got + (size_t)y * r.width * planes;
        const guint8 *b = whole + ((size_t)(r.y + y) * kWidth + r.x) * planes;
        for (int i = 0; i < r.width * planes; ++i) {
            if (a[i] != b[i]) {
                CHECK(0, "%s, %s: region %d,%d %dx%d: row %d column %d is %d instead of %d", format->input_format,
                      what, r.x, r.y, r.width, r.height, r.y + y, r.x + i / planes, a[i], b[i]);
                same = 0;
                break;
            }
        }
    }
    g_free(got);
    return same;
}

/* The image's tiles of 64 x 48 (ragged at the edges) in an order shuffled
   with `seed`. */
static int ShuffledTiles(GeglRectangle *tiles, guint32 seed) {
    int n = 0;
    for (int y = 0; y < kHeight; y += 48)
        for (int x = 0; x < kWidth; x += 64)
            tiles[n++] = (GeglRectangle){x, y, MIN(64, kWidth - x), MIN(48, kHeight - y)};
    GRand *rand = g_rand_new_with_seed(seed);
    for (int i = n - 1; i > 0; --i) {
        const int j = g_rand_int_range(rand, 0, i + 1);
        const GeglRectangle t = tiles[i];
        tiles[i] = tiles[j];
        tiles[j] = t;
    }
    g_rand_free(rand);
    return n;
}

/* Regions no tiling gives: single pixels at the corners, one row, one
   column, a band across the middle, a ragged inner block. */
static const GeglRectangle kOddRegions[] = {
    {kWidth - 1, kHeight - 1, 1, 1}, {0, 0, 1, 1}, {13, 7, 1, kHeight - 7}, {0, kHeight / 2, kWidth, 1},
    {5, 3, kWidth - 10, kHeight - 6}, {kWidth / 3, 100, 77, 33}, {0, kHeight - 2, kWidth, 2},
};

static void TilesAndOddRegions(const FormatCase *format, const PassCase *pass) {
    guint8 *pixels = MakePixels(format->planes, 3);
    guint8 *whole = WholeResult(pixels, format->planes, pass);
    char what[64];
    g_snprintf(what, sizeof what, "%s %s", pass->method, pass->direction);

    /* Tiles side by side, shuffled, from a fresh graph: each row once. */
    Graph g = NewGraph(format, pixels, pass);
    GeglRectangle tiles[64];
    const int n = ShuffledTiles(tiles, (guint32)(pass - kPasses) + 1);
    g_atomic_int_set(&rows_filtered, 0);
    for (int i = 0; i < n; ++i) RegionMatches(&g, format, whole, tiles[i], what);
    CHECK(g_atomic_int_get(&rows_filtered) == kHeight, "%s, %s: %d rows filtered for the tiles of %d rows",
          format->input_format, what, g_atomic_int_get(&rows_filtered), kHeight);
    FreeGraph(&g);

    /* Odd regions, each from a graph of its own, so nothing is kept. */
    for (size_t i = 0; i < G_N_ELEMENTS(kOddRegions); ++i) {
        Graph odd = NewGraph(format, pixels, pass);
        RegionMatches(&odd, format, whole, kOddRegions[i], what);
        FreeGraph(&odd);
    }
    g_free(whole);
    g_free(pixels);
}

/* The whole image in one request, which GEGL splits over its threads:
   the bytes, and each row filtered once. */
static void WholeImageOnThreads(void) {
    const FormatCase *format = &kFormats[3];
    const PassCase *pass = &kPasses[5];
    guint8 *pixels = MakePixels(format->planes, 9);
    guint8 *whole = WholeResult(pixels, format->planes, pass);
    Graph g = NewGraph(format, pixels, pass);
    g_atomic_int_set(&rows_filtered, 0);
    RegionMatches(&g, format, whole, (GeglRectangle){0, 0, kWidth, kHeight}, "whole image on threads");
    CHECK(g_atomic_int_get(&rows_filtered) == kHeight, "whole image on threads: %d rows filtered for %d",
          g_atomic_int_get(&rows_filtered), kHeight);
    FreeGraph(&g);
    g_free(whole);
    g_free(pixels);
}

/* One graph, asked again after each change: a new choice, then new pixels
   in the source's buffer; each answer is the new whole result's region. */
static void ChangesOnTheSameGraph(void) {
    const FormatCase *format = &kFormats[2];
    guint8 *pixels = MakePixels(format->planes, 5);
    Graph g = NewGraph(format, pixels, &kPasses[0]);
    const GeglRectangle box = {0, 0, kWidth, kHeight}, tile = {64, 48, 64, 48};
    for (size_t p = 0; p < G_N_ELEMENTS(kPasses); ++p) {
        gegl_node_set(g.wind, "method", kPasses[p].method_value, "direction", kPasses[p].direction_value, NULL);
        guint8 *whole = WholeResult(pixels, format->planes, &kPasses[p]);
        RegionMatches(&g, format, whole, tile, "after a new choice");
        g_free(whole);
    }
    g_free(pixels);
    pixels = MakePixels(format->planes, 6);
    gegl_buffer_set(g.buffer, &box, 0, babl_format(format->format), pixels, GEGL_AUTO_ROWSTRIDE);
    guint8 *whole = WholeResult(pixels, format->planes, &kPasses[G_N_ELEMENTS(kPasses) - 1]);
    RegionMatches(&g, format, whole, tile, "after new pixels");
    g_free(whole);
    g_free(pixels);
    FreeGraph(&g);
}

int main(int argc, char **argv) {
    gegl_init(&argc, &argv);
    g_object_set(gegl_config(), "threads", 4, NULL);
    if (!gegl_has_operation("windq7:wind")) {
        fprintf(stderr, "windq7:wind not found (GEGL_PATH=%s)\n", g_getenv("GEGL_PATH"));
        return 1;
    }
    for (size_t f = 0; f < G_N_ELEMENTS(kFormats); ++f)
        for (size_t p = 0; p < G_N_ELEMENTS(kPasses); ++p) TilesAndOddRegions(&kFormats[f], &kPasses[p]);
    WholeImageOnThreads();
    ChangesOnTheSameGraph();
    gegl_exit();
    if (failures) fprintf(stderr, "%d checks failed\n", failures);
    return failures ? 1 : 0;
}
