/*
 * The preview's pixels: for any part of the drawable in view, the filter
 * area's pixels in it are those of the whole run (the engine on every row
 * of the area from state 1), the rest the drawable's own.  Views inside the
 * area, across its edges, above and below it, and a single row, for each
 * method and direction, on an area that is not at the drawable's origin.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "gimp/wind_preview.h"
#include "windq7/engine.h"

namespace {

constexpr int kDrawableWidth = 160, kDrawableHeight = 120, kPlanes = 3;

std::vector<uint8_t> Drawable() {
    std::vector<uint8_t> px(size_t(kDrawableWidth) * kDrawableHeight * kPlanes);
    uint32_t s = 17;
    for (size_t i = 0; i < px.size(); ++i) {
        s = s * 1103515245u + 12345u;
        px[i] = uint8_t((i / kPlanes) % kDrawableWidth + ((s >> 16) & 0x7F));
    }
    return px;
}

TEST(WindPreview, ShownPixelsAreThoseOfTheWholeRun) {
    gimp::FilterArea area;
    area.x = 23;
    area.y = 17;
    area.width = 101;
    area.height = 83;
    area.planes = kPlanes;
    const std::vector<uint8_t> drawable = Drawable();
    const size_t rowBytes = size_t(kDrawableWidth) * kPlanes, areaRowBytes = size_t(area.width) * kPlanes;
    const GeglRectangle views[] = {{40, 30, 50, 40}, {0, 0, 60, 50},  {100, 80, 60, 40}, {0, 0, 160, 120},
                                   {30, 99, 80, 1},  {10, 0, 70, 10}, {50, 110, 40, 10}};
    for (int method = 0; method < 3; ++method) {
        for (int direction = 0; direction < 2; ++direction) {
            // The whole run: every row of the area from state 1.
            std::vector<uint8_t> whole(areaRowBytes * size_t(area.height));
            for (int y = 0; y < area.height; ++y)
                std::copy_n(drawable.begin() + long(size_t(area.y + y) * rowBytes + size_t(area.x) * kPlanes),
                            areaRowBytes, whole.begin() + long(size_t(y) * areaRowBytes));
            uint32_t state = 1;
            ASSERT_EQ(windq7_filter_image(whole.data(), ptrdiff_t(areaRowBytes), area.width, area.height, kPlanes,
                                          method, direction, &state, 1),
                      WINDQ7_OK);
            for (const GeglRectangle &view : views) {
                SCOPED_TRACE("method " + std::to_string(method) + " direction " + std::to_string(direction) +
                             " view " + std::to_string(view.x) + "," + std::to_string(view.y) + " " +
                             std::to_string(view.width) + "x" + std::to_string(view.height));
                std::vector<uint8_t> pixels(size_t(view.width) * size_t(view.height) * kPlanes);
                for (int y = 0; y < view.height; ++y)
                    std::copy_n(drawable.begin() + long(size_t(view.y + y) * rowBytes + size_t(view.x) * kPlanes),
                                size_t(view.width) * kPlanes, pixels.begin() + long(size_t(y) * view.width * kPlanes));
                // The area's full rows the view crosses, from its first one.
                const int top = std::max(view.y, area.y), bottom = std::min(view.y + view.height, area.y + area.height);
                std::vector<uint8_t> rows(areaRowBytes * size_t(std::max(bottom - top, 0)));
                for (int y = top; y < bottom; ++y)
                    std::copy_n(drawable.begin() + long(size_t(y) * rowBytes + size_t(area.x) * kPlanes), areaRowBytes,
                                rows.begin() + long(size_t(y - top) * areaRowBytes));
                ASSERT_TRUE(gimp::FilterShownRows(area, view, method, direction, rows, pixels));
                int differing = 0;
                for (int y = 0; y < view.height; ++y) {
                    for (int x = 0; x < view.width; ++x) {
                        const int dx = view.x + x, dy = view.y + y;
                        const bool inArea =
                            dx >= area.x && dx < area.x + area.width && dy >= area.y && dy < area.y + area.height;
                        for (int p = 0; p < kPlanes; ++p) {
                            const uint8_t expected =
                                inArea ? whole[size_t(dy - area.y) * areaRowBytes + size_t(dx - area.x) * kPlanes + p]
                                       : drawable[size_t(dy) * rowBytes + size_t(dx) * kPlanes + p];
                            if (pixels[(size_t(y) * view.width + x) * kPlanes + p] != expected) ++differing;
                        }
                    }
                }
                EXPECT_EQ(differing, 0);
            }
        }
    }
}

}  // namespace
