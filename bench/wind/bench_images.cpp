/*
 * Test images for the whole-program timings, written as PPM:
 *   - a photograph-like image of 4096 x 3072 (12.6 megapixels), the sample
 *     photograph tiled, every other tile mirrored so that no seam is flat;
 *   - a 4000 x 3000 page: flat white with lines of dark, letter-like blobs;
 *   - optionally a 4000 x 3000 graphic of wide gradients: each channel
 *     ramps smoothly across the whole image, a little noise on top, as a
 *     rendered background or a sky holds.
 *
 *   wind_bench_images SAMPLE.png PHOTO.ppm PAGE.ppm [GRADIENT.ppm]
 */
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "imageio/image_io.h"
#include "tiled_photo.h"

namespace {

bool Write(const std::string &path, int width, int height, const std::vector<uint8_t> &rgb) {
    std::FILE *fp = std::fopen(path.c_str(), "wb");
    if (!fp) {
        std::perror(path.c_str());
        return false;
    }
    imageio::ImageShape shape;
    shape.width = static_cast<uint32_t>(width);
    shape.height = static_cast<uint32_t>(height);
    shape.channels = 3;
    std::string error;
    std::unique_ptr<imageio::RowWriter> writer =
        imageio::OpenImageWriter(fp, path, imageio::FileType::Ppm, shape, error);
    bool ok = writer != nullptr;
    for (int y = 0; ok && y < height; ++y) ok = writer->writeRow(rgb.data() + static_cast<size_t>(y) * width * 3);
    ok = ok && writer->finish();
    if (!ok) std::fprintf(stderr, "wind_bench_images: %s\n", writer ? writer->error().c_str() : error.c_str());
    return std::fclose(fp) == 0 && ok;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 4 && argc != 5) {
        std::fprintf(stderr, "usage: wind_bench_images SAMPLE.png PHOTO.ppm PAGE.ppm [GRADIENT.ppm]\n");
        return 2;
    }
    /* The photograph, tiled. */
    const int pw = 4096, ph = 3072;
    std::vector<uint8_t> photo;
    std::string error;
    if (!windbench::TiledPhoto(argv[1], pw, ph, photo, error)) {
        std::fprintf(stderr, "wind_bench_images: %s\n", error.c_str());
        return 1;
    }
    if (!Write(argv[2], pw, ph, photo)) return 1;

    /* The page: lines of 16-pixel letters on a 40-pixel pitch, words of 2
       to 9 letters, each letter a few dark strokes. */
    const int gw = 4000, gh = 3000;
    std::vector<uint8_t> page(static_cast<size_t>(gw) * gh * 3, 255);
    std::mt19937 rng(4000u);
    auto dot = [&](int x, int y, uint8_t v) {
        if (x < 0 || y < 0 || x >= gw || y >= gh) return;
        uint8_t *p = &page[(static_cast<size_t>(y) * gw + x) * 3];
        p[0] = p[1] = p[2] = v;
    };
    for (int line = 100; line + 16 < gh - 100; line += 40) {
        int x = 150;
        while (x < gw - 250) {
            const int letters = 2 + static_cast<int>(rng() % 8);
            for (int l = 0; l < letters; ++l, x += 10) {
                const uint8_t ink = static_cast<uint8_t>(rng() % 70);
                for (int stroke = 0; stroke < 3; ++stroke) {
                    if (rng() % 2) {
                        const int sx = x + static_cast<int>(rng() % 8);
                        for (int y = line; y < line + 16; ++y) dot(sx, y, ink), dot(sx + 1, y, ink);
                    } else {
                        const int sy = line + static_cast<int>(rng() % 16);
                        for (int xx = x; xx < x + 8; ++xx) dot(xx, sy, ink);
                    }
                }
            }
            x += 14;
        }
    }
    if (!Write(argv[3], gw, gh, page)) return 1;
    if (argc == 4) return 0;

    /* The gradients: red across, green down, blue along the diagonal, and
       one level of noise so that no two neighbours are sure to be alike. */
    std::vector<uint8_t> gradient(static_cast<size_t>(gw) * gh * 3);
    for (int y = 0; y < gh; ++y) {
        for (int x = 0; x < gw; ++x) {
            uint8_t *p = &gradient[(static_cast<size_t>(y) * gw + x) * 3];
            const int noise = static_cast<int>(rng() % 3) - 1;
            p[0] = static_cast<uint8_t>(std::min(255, std::max(0, x * 255 / (gw - 1) + noise)));
            p[1] = static_cast<uint8_t>(std::min(255, std::max(0, y * 255 / (gh - 1) + noise)));
            p[2] = static_cast<uint8_t>(std::min(255, std::max(0, (x + y) * 255 / (gw + gh - 2) + noise)));
        }
    }
    return Write(argv[4], gw, gh, gradient) ? 0 : 1;
}
