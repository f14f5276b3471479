/* CMYK to RGB through the file's profile, or by the plain formula. */
#include "inks.h"

#include <lcms2.h>

namespace imageio {

InkConverter::~InkConverter() {
    if (transform_) cmsDeleteTransform(static_cast<cmsHTRANSFORM>(transform_));
}

void InkConverter::open(const std::vector<uint8_t> &icc, bool inverted) {
    inverted_ = inverted;
    if (icc.empty()) return;
    // Only a profile of four inks describes these samples; any other (or
    // a damaged one) leaves the plain formula.
    cmsHPROFILE in = cmsOpenProfileFromMem(icc.data(), cmsUInt32Number(icc.size()));
    if (!in) return;
    if (cmsGetColorSpace(in) == cmsSigCmykData) {
        cmsHPROFILE out = cmsCreate_sRGBProfile();
        if (out) {
            transform_ =
                cmsCreateTransform(in, inverted ? TYPE_CMYK_8_REV : TYPE_CMYK_8, out, TYPE_RGB_8, INTENT_PERCEPTUAL, 0);
            cmsCloseProfile(out);
        }
    }
    cmsCloseProfile(in);
}

void InkConverter::toRgb(const uint8_t *inks, uint8_t *rgb, uint32_t width) const {
    if (transform_) {
        cmsDoTransform(static_cast<cmsHTRANSFORM>(transform_), inks, rgb, width);
        return;
    }
    for (uint32_t x = 0; x < width; ++x) {
        const uint8_t *p = inks + size_t(x) * 4;
        const unsigned black = inverted_ ? p[3] : 255u - p[3];
        for (int c = 0; c < 3; ++c) {
            const unsigned light = inverted_ ? p[c] : 255u - p[c];
            rgb[size_t(x) * 3 + size_t(c)] = uint8_t((light * black + 127) / 255);
        }
    }
}

}  // namespace imageio
