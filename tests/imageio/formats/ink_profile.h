/* CMYK rows turned to sRGB through an ICC profile by Little CMS itself,
   for the readers' results to be checked against. */
#ifndef TESTS_INK_PROFILE_H
#define TESTS_INK_PROFILE_H

#include <lcms2.h>

#include <cstdint>
#include <vector>

namespace inktest {

/* The rows Little CMS makes of `inks` (four a pixel, stored 255 - ink when
   `inverted`) through `profile` to sRGB, perceptual. */
inline std::vector<uint8_t> ThroughProfile(const std::vector<uint8_t> &profile, const std::vector<uint8_t> &inks,
                                           bool inverted) {
    cmsHPROFILE in = cmsOpenProfileFromMem(profile.data(), cmsUInt32Number(profile.size()));
    cmsHPROFILE out = cmsCreate_sRGBProfile();
    cmsHTRANSFORM t =
        cmsCreateTransform(in, inverted ? TYPE_CMYK_8_REV : TYPE_CMYK_8, out, TYPE_RGB_8, INTENT_PERCEPTUAL, 0);
    std::vector<uint8_t> rgb(inks.size() / 4 * 3);
    if (t) cmsDoTransform(t, inks.data(), rgb.data(), cmsUInt32Number(inks.size() / 4));
    if (t) cmsDeleteTransform(t);
    cmsCloseProfile(out);
    cmsCloseProfile(in);
    return rgb;
}

}  // namespace inktest

#endif
