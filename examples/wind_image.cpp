/*
 * The engine from C++: reads a binary PPM or PGM image (P6 or P5, 8 bits),
 * filters it in memory with the Wind engine and writes it back, then
 * prints the generator state after the last row, which a further call
 * takes to continue the random sequence.
 *
 *   wind_image IN.ppm OUT.ppm wind|blast|stagger left|right [STATE [THREADS]]
 *
 * STATE is the generator state before the first row (default 1, that of a
 * freshly loaded plug-in); THREADS the thread count (default 0: all).
 */
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "windq7/engine.hpp"

namespace {

struct Picture {
    bool gray = false;
    int width = 0, height = 0;
    std::vector<uint8_t> pixels;
};

/* The next number of a PNM header, skipping white space and comments. */
bool HeaderNumber(std::istream &in, int &value) {
    for (;;) {
        const int c = in.peek();
        if (c == '#') {
            std::string comment;
            std::getline(in, comment);
        } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            in.get();
        } else {
            break;
        }
    }
    return static_cast<bool>(in >> value);
}

bool ReadPicture(const char *path, Picture &picture, std::string &error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return error = "cannot open " + std::string(path), false;
    char magic[2] = {};
    in.read(magic, 2);
    int maxval = 0;
    if (magic[0] != 'P' || (magic[1] != '5' && magic[1] != '6') || !HeaderNumber(in, picture.width) ||
        !HeaderNumber(in, picture.height) || !HeaderNumber(in, maxval) || maxval != 255 || picture.width <= 0 ||
        picture.height <= 0 || picture.width > WINDQ7_MAX_WIDTH || picture.height > 65535)
        return error = std::string(path) + " is not an 8-bit binary PPM or PGM image this example takes", false;
    in.get();  // the one white-space byte before the pixels
    picture.gray = magic[1] == '5';
    picture.pixels.resize(static_cast<size_t>(picture.width) * picture.height * (picture.gray ? 1 : 3));
    in.read(reinterpret_cast<char *>(picture.pixels.data()), static_cast<std::streamsize>(picture.pixels.size()));
    if (in.gcount() != static_cast<std::streamsize>(picture.pixels.size()))
        return error = std::string(path) + " is cut short", false;
    return true;
}

bool WritePicture(const char *path, const Picture &picture, std::string &error) {
    std::ofstream out(path, std::ios::binary);
    out << (picture.gray ? "P5" : "P6") << '\n' << picture.width << ' ' << picture.height << "\n255\n";
    out.write(reinterpret_cast<const char *>(picture.pixels.data()),
              static_cast<std::streamsize>(picture.pixels.size()));
    out.close();
    if (!out) return error = "cannot write " + std::string(path), false;
    return true;
}

int Usage() {
    std::cerr << "usage: wind_image IN.ppm OUT.ppm wind|blast|stagger left|right [STATE [THREADS]]\n";
    return 2;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 5 || argc > 7) return Usage();
    const std::string method = argv[3], direction = argv[4];
    if ((method != "wind" && method != "blast" && method != "stagger") || (direction != "left" && direction != "right"))
        return Usage();
    const uint32_t state = argc > 5 ? static_cast<uint32_t>(std::strtoul(argv[5], nullptr, 0)) : windq7::kInitialState;
    const int threads = argc > 6 ? std::atoi(argv[6]) : 0;

    Picture picture;
    std::string error;
    if (!ReadPicture(argv[1], picture, error)) {
        std::cerr << "wind_image: " << error << '\n';
        return 1;
    }
    const int planes = picture.gray ? 1 : 3;
    const windq7::ImageView view{picture.pixels.data(), static_cast<std::ptrdiff_t>(picture.width) * planes,
                                 picture.width, picture.height, planes};
    try {
        const uint32_t after = windq7::FilterImage(
            view,
            method == "wind"    ? windq7::Method::Wind
            : method == "blast" ? windq7::Method::Blast
                                : windq7::Method::Stagger,
            direction == "left" ? windq7::Direction::Left : windq7::Direction::Right, state, threads);
        if (!WritePicture(argv[2], picture, error)) {
            std::cerr << "wind_image: " << error << '\n';
            return 1;
        }
        std::cout << "state after the last row: " << after << '\n';
    } catch (const windq7::EngineError &e) {
        std::cerr << "wind_image: " << e.what() << '\n';
        return 1;
    }
    return 0;
}
