/* Rows of a GIMP drawable through GEGL buffers. */
#include "gimp/drawable_rows.h"

#include "windq7/wind.h"

namespace gimp {

namespace {

/* The 8-bit format of the drawable's own components, curve and space: the
   bytes the filter works on, whatever the image's precision.  GEGL turns
   the drawable's pixels into them and the filtered ones back. */
const Babl *EightBitFormat(gint32 drawable) {
    const Babl *own = gimp_drawable_get_format(drawable);
    // Babl marks gamma-encoded components with a prime, so the model's linear flag picks between
    // the two spellings: a non-linear grey drawable with alpha gets "Y'A u8", a linear one "YA
    // u8".
    const bool linear = (babl_get_model_flags(babl_format_get_model(own)) & BABL_MODEL_FLAG_LINEAR) != 0;
    const bool grey = gimp_drawable_is_gray(drawable), alpha = gimp_drawable_has_alpha(drawable);
    const char *encoding = grey ? (alpha ? (linear ? "YA u8" : "Y'A u8") : (linear ? "Y u8" : "Y' u8"))
                                : (alpha ? (linear ? "RGBA u8" : "R'G'B'A u8") : (linear ? "RGB u8" : "R'G'B' u8"));
    // Without the drawable's own space babl would take the named format as sRGB, and pixels in
    // another space would be converted on the way in and out.
    return babl_format_with_space(encoding, babl_format_get_space(own));
}

// Rows count from the top of the area, not of the drawable: with area.y at 40, row 3 is the
// one-pixel-high strip at y 43.
GeglRectangle Row(const FilterArea &area, uint32_t row) {
    GeglRectangle r = {area.x, area.y + int(row), area.width, 1};
    return r;
}

bool Fail(const char *why, std::string &error) {
    error = why;
    return false;
}

// Hands out the area's rows from top to bottom, one for each call; there is no way back, so a
// second pass needs a new reader.
class DrawableReader : public pluginhost::RowSource {
public:
    DrawableReader(gint32 drawable, const FilterArea &area)
        : buffer_(gimp_drawable_get_buffer(drawable)), format_(area.format), area_(area) {}
    ~DrawableReader() override {
        // gimp_drawable_get_buffer hands over a reference, which is given back here.
        if (buffer_) g_object_unref(buffer_);
    }

    // The row must have room for area width times planes bytes, as the automatic stride packs them
    // without padding: 100 RGBA pixels take 400.
    bool readRow(uint8_t *row, std::string &error) override {
        if (!buffer_) return Fail("GIMP gave no buffer for the layer", error);
        GeglRectangle r = Row(area_, rowsRead_++);
        gegl_buffer_get(buffer_, &r, 1.0, format_, row, GEGL_AUTO_ROWSTRIDE, GEGL_ABYSS_NONE);
        return true;
    }

private:
    GeglBuffer *buffer_;
    const Babl *format_;
    FilterArea area_;
    uint32_t rowsRead_ = 0;
};

// Rows go to the shadow buffer, so a reader on the same drawable still gets unfiltered pixels
// while earlier rows are already written.
class ShadowWriter : public pluginhost::RowSink {
public:
    ShadowWriter(gint32 drawable, const FilterArea &area)
        : buffer_(gimp_drawable_get_shadow_buffer(drawable)), format_(area.format), area_(area) {}
    ~ShadowWriter() override {
        if (buffer_) g_object_unref(buffer_);
    }

    bool writeRow(const uint8_t *row, std::string &error) override {
        if (!buffer_) return Fail("GIMP gave no shadow buffer for the layer", error);
        GeglRectangle r = Row(area_, rowsWritten_++);
        gegl_buffer_set(buffer_, &r, 0, format_, row, GEGL_AUTO_ROWSTRIDE);
        return true;
    }
    // The rows reach GIMP when the buffer is flushed.
    bool finish(std::string &error) override {
        if (!buffer_) return Fail("GIMP gave no shadow buffer for the layer", error);
        gegl_buffer_flush(buffer_);
        return true;
    }

private:
    GeglBuffer *buffer_;
    const Babl *format_;
    FilterArea area_;
    uint32_t rowsWritten_ = 0;
};

}  // namespace

// True with area.empty set means there is nothing to filter, and the rectangle is then not filled
// in: look at empty before using it.
bool CheckDrawable(gint32 image, gint32 drawable, FilterArea &area, std::string &error) {
    area = FilterArea();
    // The image given is the one whose undo and display the run updates: one
    // that does not exist, or is not the drawable's, is told as such.
    if (!gimp_image_is_valid(image)) {
        error = "image " + std::to_string(image) + " does not exist (it may have been closed)";
        return false;
    }
    if (!gimp_item_is_valid(drawable) || !gimp_item_is_drawable(drawable)) {
        error = "the procedure needs a layer, mask or channel to work on";
        return false;
    }
    if (gimp_item_get_image(drawable) != image) {
        error = "the drawable given belongs to another image than image " + std::to_string(image);
        return false;
    }
    // This has to come before the format is chosen: EightBitFormat tells only grey from colour and
    // would treat an indexed drawable as RGB.
    if (gimp_drawable_is_indexed(drawable)) {
        error = "indexed images are not supported; convert the image with Image > Mode > RGB (or Grayscale) first";
        return false;
    }
    area.format = EightBitFormat(drawable);
    area.planes = babl_format_get_n_components(area.format);
    gint x = 0, y = 0, width = 0, height = 0;
    // The rectangle is relative to the drawable's own corner, as its buffers are, so Row can use
    // it without an offset. The call gives FALSE when the selection misses the drawable.
    if (!gimp_drawable_mask_intersect(drawable, &x, &y, &width, &height) || width <= 0 || height <= 0) {
        area.empty = true;
        return true;
    }
    if (width > WINDQ7_MAX_SIDE || height > WINDQ7_MAX_SIDE) {
        error = "the area to filter is " + std::to_string(width) + "x" + std::to_string(height) +
                " pixels; select an area at most " + std::to_string(WINDQ7_MAX_SIDE) + " pixels wide and tall";
        return false;
    }
    area.x = x;
    area.y = y;
    area.width = width;
    area.height = height;
    return true;
}

// Takes an area that CheckDrawable has filled and copies it. A missing buffer shows only at the
// first readRow, as an error text.
std::unique_ptr<pluginhost::RowSource> OpenDrawableReader(gint32 drawable, const FilterArea &area) {
    return std::unique_ptr<pluginhost::RowSource>(new DrawableReader(drawable, area));
}

// Call finish after the last row, since destroying the writer only drops its reference and does
// not flush.
std::unique_ptr<pluginhost::RowSink> OpenShadowWriter(gint32 drawable, const FilterArea &area) {
    return std::unique_ptr<pluginhost::RowSink>(new ShadowWriter(drawable, area));
}

}  // namespace gimp
