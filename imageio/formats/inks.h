/* CMYK rows turned to RGB, for the readers of CMYK TIFF and JPEG. */
#ifndef IMAGEIO_FORMATS_INKS_H
#define IMAGEIO_FORMATS_INKS_H

#include <cstdint>
#include <vector>

namespace imageio {

/* Turns rows of four 8-bit inks (C, M, Y, K, 0 no ink; or 255 - ink when
   `inverted`, as many CMYK JPEGs store them) into RGB.  With a CMYK ICC
   profile, through it to sRGB (Little CMS, perceptual intent); without one,
   or with one Little CMS cannot use, by the plain formula: each of red,
   green and blue is what its ink and black leave of white,
   (255 - ink) * (255 - K) / 255 to nearest. */
class InkConverter {
public:
    InkConverter() = default;
    InkConverter(const InkConverter &) = delete;
    InkConverter &operator=(const InkConverter &) = delete;
    ~InkConverter();

    void open(const std::vector<uint8_t> &icc, bool inverted);
    /* Whether the profile is used. */
    bool usesProfile() const { return transform_ != nullptr; }
    /* `width` pixels: 4 bytes each at `inks`, 3 each into `rgb`. */
    void toRgb(const uint8_t *inks, uint8_t *rgb, uint32_t width) const;

private:
    void *transform_ = nullptr;  // Little CMS's transform
    bool inverted_ = false;
};

}  // namespace imageio

#endif
