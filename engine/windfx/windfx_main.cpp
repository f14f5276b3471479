/*
 * windfx: the Wind effect over a whole image file with the whole-image
 * engine, on all cores, the same bytes as the plug-in run row by row from
 * generator state 1 (or the state given).
 *
 *   windfx IN OUT --method wind|blast|stagger --direction left|right
 *          [--threads N|all] [--state S] [--kernel fast|reference]
 *          [--format F] [--depth 8] [--flatten]
 *
 * Formats, limits and messages follow mvhost apply, from the same image
 * library.
 * The image is read into memory, filtered in bands of rows, and written to a
 * temporary file that is renamed over OUT only when complete.
 */
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "engine/windengine.h"
#include "imageio/image_io.h"
#include "imageio/output_file.h"

namespace {

enum ExitCode { kExitDone = 0, kExitError = 1, kExitUsage = 2 };

const char kUsage[] =
    "usage: windfx IN OUT --method wind|blast|stagger --direction left|right\n"
    "              [--threads N|all] [--state S] [--kernel fast|reference]\n"
    "              [--format F] [--depth 8] [--flatten]\n"
    "\n"
    "Applies the Wind filter to the image IN and writes the result to OUT with the\n"
    "whole-image engine: the same bytes as the plug-in applied row by row (mvhost\n"
    "apply), on all processors.\n"
    "\n"
    "  --method M      wind, blast or stagger\n"
    "  --direction D   left or right\n"
    "  --threads N     worker threads, or 'all' for one per processor (default all)\n"
    "  --state S       the random generator's state before the first row, decimal or\n"
    "                  0x hex (default 1, the state of a freshly loaded plug-in)\n"
    "  --kernel K      fast (default), or reference: the plain kernels, for timings\n"
    "  --format F      the format of '-' (png, ppm, pgm, pnm, jpg, tif or webp)\n"
    "  --depth 8       accept 16-bit input, reduced to 8 bits\n"
    "  --flatten       composite alpha over white for formats without it\n"
    "  --help          this text\n"
    "\n"
    "IN is a PNG, JPEG, TIFF, WebP or PGM/PPM image of at most 32767x32767 pixels,\n"
    "or '-' for the standard input.  OUT's format comes from its extension (.png,\n"
    ".ppm, .pgm, .pnm, .jpg, .tif, .webp) or --format; '-' is the standard output.\n"
    "OUT is written to a temporary file beside it and renamed at the end, so it is\n"
    "never half-written and may be IN itself.  On any error no OUT is left behind.\n"
    "Exit codes: 0 done, 1 error, 2 bad usage, 130 interrupted.\n";

const char kFormatNames[] = "png, ppm, pgm, pnm, jpg, tif or webp";

struct Arguments {
    std::string in, out;
    int16_t method = -1, direction = -1;
    int threads = 0;
    uint32_t state = 1;
    windfx::KernelKind kernels = windfx::kFastKernels;
    std::string format;
    bool depth8 = false;
    bool flatten = false;
    bool help = false;
};

bool ParseNumber(const std::string &text, uint64_t limit, uint64_t &value) {
    if (text.empty() || text[0] == '-' || text[0] == '+') return false;
    errno = 0;
    char *end = nullptr;
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const unsigned long long v = std::strtoull(text.c_str(), &end, hex ? 16 : 10);
    if (errno != 0 || end == nullptr || *end != '\0' || v > limit) return false;
    value = v;
    return true;
}

/* GNU-style long options, "--name value" or "--name=value", anywhere among
   the two file names. */
bool Parse(int argc, char **argv, Arguments &args, std::string &error) {
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            args.help = true;
            continue;
        }
        if (arg == "--flatten") {
            args.flatten = true;
            continue;
        }
        if (arg == "-" || arg.compare(0, 2, "--") != 0) {
            if (arg.size() > 1 && arg[0] == '-') {
                error = "unknown option '" + arg + "'";
                return false;
            }
            files.push_back(arg);
            continue;
        }
        if (arg == "--") {
            for (++i; i < argc; ++i) files.push_back(argv[i]);
            break;
        }
        std::string name = arg, value;
        const size_t eq = arg.find('=');
        const bool known = arg.compare(0, eq, "--method") == 0 || arg.compare(0, eq, "--direction") == 0 ||
                           arg.compare(0, eq, "--threads") == 0 || arg.compare(0, eq, "--state") == 0 ||
                           arg.compare(0, eq, "--kernel") == 0 || arg.compare(0, eq, "--format") == 0 ||
                           arg.compare(0, eq, "--depth") == 0;
        if (!known) {
            error = "unknown option '" + arg.substr(0, eq) + "'";
            return false;
        }
        if (eq != std::string::npos) {
            name = arg.substr(0, eq);
            value = arg.substr(eq + 1);
        } else if (i + 1 < argc) {
            value = argv[++i];
        } else {
            error = "option '" + name + "' needs a value";
            return false;
        }
        if (name == "--method") {
            if (value == "wind")
                args.method = windkernels::kWind;
            else if (value == "blast")
                args.method = windkernels::kBlast;
            else if (value == "stagger")
                args.method = windkernels::kStagger;
            else {
                error = "unknown method '" + value + "' (use wind, blast or stagger)";
                return false;
            }
        } else if (name == "--direction") {
            if (value == "left")
                args.direction = windkernels::kLeft;
            else if (value == "right")
                args.direction = windkernels::kRight;
            else {
                error = "unknown direction '" + value + "' (use left or right)";
                return false;
            }
        } else if (name == "--threads") {
            uint64_t n = 0;
            if (value == "all") {
                args.threads = 0;
            } else if (ParseNumber(value, 1024, n) && n >= 1) {
                args.threads = static_cast<int>(n);
            } else {
                error = "--threads takes a number from 1 to 1024 or 'all', not '" + value + "'";
                return false;
            }
        } else if (name == "--state") {
            uint64_t n = 0;
            if (!ParseNumber(value, 0xFFFFFFFFu, n)) {
                error = "--state takes a 32-bit unsigned number, not '" + value + "'";
                return false;
            }
            args.state = static_cast<uint32_t>(n);
        } else if (name == "--kernel") {
            if (value == "fast")
                args.kernels = windfx::kFastKernels;
            else if (value == "reference")
                args.kernels = windfx::kReferenceKernels;
            else {
                error = "unknown kernel '" + value + "' (use fast or reference)";
                return false;
            }
        } else if (name == "--depth") {
            if (value != "8") {
                error = "--depth takes 8 (reduce 16-bit samples to 8 bits), not '" + value + "'";
                return false;
            }
            args.depth8 = true;
        } else {
            if (imageio::FileTypeFromFormatName(value) == imageio::FileType::Unknown) {
                error = "unknown format '" + value + "' (use " + std::string(kFormatNames) + ")";
                return false;
            }
            args.format = value;
        }
    }
    if (args.help) return true;
    if (files.size() != 2) {
        error = files.size() < 2 ? "needs an input and an output file" : "takes one input and one output file";
        return false;
    }
    args.in = files[0];
    args.out = files[1];
    if (args.method < 0) {
        error = "needs --method wind|blast|stagger";
        return false;
    }
    if (args.direction < 0) {
        error = "needs --direction left|right";
        return false;
    }
    return true;
}

/* The temporary output file, removed if the program is interrupted before
   it is renamed into place. */
char gTempPath[4096];
std::atomic<bool> gTempLive{false};

void OnInterrupt(int sig) {
    if (gTempLive.load()) unlink(gTempPath);
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

int Fail(const std::string &message) {
    std::fprintf(stderr, "windfx: %s\n", message.c_str());
    return kExitError;
}

/* Several threads: the image is read, filtered and written at the same
   time.  A reader thread reads the rows from the top; the workers filter
   bands of rows as soon as they have been read, each band starting from
   the generator state the protocol has before its first row; this thread
   writes the bands in order as they are done.  The time is about the
   longest of reading, filtering and writing instead of their sum. */
bool FilterPipelined(imageio::RowReader &reader, imageio::RowWriter &writer, uint8_t *pixels,
                     const imageio::ImageShape &shape, const Arguments &args, int threads, std::string &error) {
    const int32_t width = static_cast<int32_t>(shape.width), height = static_cast<int32_t>(shape.height);
    const size_t rowBytes = shape.rowBytes();
    const int32_t bandRows = 16;
    const int32_t bands = (height + bandRows - 1) / bandRows;
    const windfx::ImageRows image{pixels, static_cast<ptrdiff_t>(rowBytes), width, height, shape.channels};
    const windfx::WindJob job{args.method, args.direction, args.kernels, 1};

    std::mutex lock;
    std::condition_variable changed;
    int32_t rowsRead = 0;
    int32_t nextBand = 0;
    std::vector<char> done(static_cast<size_t>(bands), 0);
    bool failed = false;
    std::string failure;
    auto fail = [&](const std::string &why) {
        std::lock_guard<std::mutex> guard(lock);
        if (!failed) failure = why;
        failed = true;
        changed.notify_all();
    };

    auto readRows = [&]() {
        for (int32_t y = 0; y < height; ++y) {
            if (!reader.readRow(pixels + rowBytes * static_cast<size_t>(y))) return fail(reader.error());
            if ((y + 1) % bandRows == 0 || y + 1 == height) {
                std::lock_guard<std::mutex> guard(lock);
                if (failed) return;
                rowsRead = y + 1;
                changed.notify_all();
            }
        }
        if (!reader.finish()) fail(reader.error());
    };
    auto filterBands = [&]() {
        for (;;) {
            int32_t band;
            {
                std::unique_lock<std::mutex> guard(lock);
                if (failed || nextBand >= bands) return;
                band = nextBand++;
                const int32_t end = std::min(height, (band + 1) * bandRows);
                changed.wait(guard, [&] { return failed || rowsRead >= end; });
                if (failed) return;
            }
            const int32_t first = band * bandRows;
            const int32_t count = std::min(height, first + bandRows) - first;
            uint32_t state =
                windkernels::SkipRandom(args.state, static_cast<uint64_t>(first) * static_cast<uint64_t>(width));
            const windfx::EngineResult result = windfx::FilterRows(image, first, count, job, state);
            std::lock_guard<std::mutex> guard(lock);
            if (result != windfx::kEngineOK) {
                if (!failed) failure = windfx::EngineResultText(result);
                failed = true;
            }
            done[static_cast<size_t>(band)] = 1;
            changed.notify_all();
        }
    };

    std::vector<std::thread> pool;
    try {
        pool.emplace_back(readRows);
        for (int t = 0; t < threads; ++t) pool.emplace_back(filterBands);
    } catch (const std::system_error &) {
        fail("cannot start the worker threads");
    }
    for (int32_t band = 0; band < bands && !pool.empty(); ++band) {
        {
            std::unique_lock<std::mutex> guard(lock);
            changed.wait(guard, [&] { return failed || done[static_cast<size_t>(band)] != 0; });
            if (failed) break;
        }
        const int32_t end = std::min(height, (band + 1) * bandRows);
        for (int32_t y = band * bandRows; y < end; ++y)
            if (!writer.writeRow(pixels + rowBytes * static_cast<size_t>(y))) {
                fail(writer.error());
                break;
            }
    }
    for (std::thread &t : pool) t.join();
    if (failed) error = failure;
    return !failed;
}

/* The input: a file, or a copy of the standard input's descriptor (the
   reader owns and closes what it is given). */
std::unique_ptr<imageio::RowReader> OpenInput(const Arguments &args, std::string &error) {
    imageio::ReaderOptions options;
    options.depth8 = args.depth8;
    if (args.in != "-") return imageio::OpenImageReader(args.in, options, error);
    const int fd = dup(STDIN_FILENO);
    std::FILE *in = fd >= 0 ? fdopen(fd, "rb") : nullptr;
    if (!in) {
        if (fd >= 0) close(fd);
        error = std::string("cannot read the standard input: ") + std::strerror(errno);
        return nullptr;
    }
    return imageio::OpenImageReader(in, "standard input", imageio::FileType::Unknown, options, error);
}

int Usage(const std::string &message) {
    std::fprintf(stderr, "windfx: %s\n", message.c_str());
    return kExitUsage;
}

int Run(const Arguments &args) {
    /* The output's format first, so that a bad name fails before any work:
       from --format, else from OUT's extension. */
    const bool toStdout = args.out == "-";
    imageio::FileType type = imageio::FileType::Unknown;
    if (!args.format.empty()) {
        type = imageio::FileTypeFromFormatName(args.format);
    } else if (toStdout) {
        return Usage("writing to the standard output ('-') needs --format (" + std::string(kFormatNames) + ")");
    } else {
        type = imageio::FileTypeFromName(args.out);
    }
    if (type == imageio::FileType::Unknown)
        return Usage("cannot tell the format of '" + args.out +
                     "' (use .png, .ppm, .pgm, .pnm, .jpg, .tif or .webp, or --format)");
    if (toStdout && isatty(STDOUT_FILENO))
        return Usage("will not write an image to a terminal; redirect the standard output or name OUT");

    std::string error;
    std::unique_ptr<imageio::RowReader> reader = OpenInput(args, error);
    if (!reader) return Fail(error);
    const imageio::ImageShape shape = reader->shape();
    const std::string inName = args.in == "-" ? "standard input" : "'" + args.in + "'";
    /* The plug-in's rectangles are 16-bit, so the protocol cannot express a
       larger image; the engine refuses what the plug-in could not filter. */
    if (shape.width > 32767 || shape.height > 32767)
        return Fail(inName + " is " + std::to_string(shape.width) + "x" + std::to_string(shape.height) +
                    " pixels; images wider or taller than 32767 are not supported");
    const std::string outName = toStdout ? "the standard output" : "'" + args.out + "'";
    if (!imageio::FileTypeHolds(type, shape.channels, error)) {
        std::string ignored;
        const bool flattened = args.flatten && (shape.channels == 2 || shape.channels == 4) &&
                               imageio::FileTypeHolds(type, shape.channels - 1, ignored);
        if (!flattened) return Fail("cannot write " + outName + ": " + error);
    }

    /* The whole image in memory: the engine's bands need all rows at once. */
    const size_t rowBytes = shape.rowBytes();
    std::vector<uint8_t> pixels;
    try {
        pixels.resize(rowBytes * shape.height);
    } catch (const std::bad_alloc &) {
        return Fail(inName + " is too large to hold in memory");
    }

    /* The metadata come before the image data, so the output can be opened
       before the rows are read. */
    imageio::WriterOptions writerOptions;
    writerOptions.flatten = args.flatten;
    imageio::ReplacingOutput output;
    std::unique_ptr<imageio::RowWriter> writer;
    if (toStdout) {
        writer = imageio::OpenStdoutWriter(type, shape, reader->metadata(), writerOptions, error);
    } else {
        if (!output.open(args.out, error)) return Fail(error);
        std::snprintf(gTempPath, sizeof gTempPath, "%s", output.tempPath().c_str());
        gTempLive = true;
        writer =
            imageio::OpenImageWriter(output.stream(), args.out, type, shape, reader->metadata(), writerOptions, error);
    }
    if (!writer) return Fail(error);

    const int threads = args.threads > 0 ? args.threads : windfx::DefaultThreadCount();
    if (threads == 1) {
        /* One thread: read, filter, write, one after the other. */
        for (uint32_t y = 0; y < shape.height; ++y)
            if (!reader->readRow(pixels.data() + rowBytes * y)) return Fail(reader->error());
        if (!reader->finish()) return Fail(reader->error());
        windfx::ImageRows rows{pixels.data(), static_cast<ptrdiff_t>(rowBytes), static_cast<int32_t>(shape.width),
                               static_cast<int32_t>(shape.height), shape.channels};
        uint32_t state = args.state;
        const windfx::EngineResult result =
            windfx::FilterImage(rows, windfx::WindJob{args.method, args.direction, args.kernels, 1}, state);
        if (result != windfx::kEngineOK) return Fail(inName + ": " + windfx::EngineResultText(result));
        for (uint32_t y = 0; y < shape.height; ++y)
            if (!writer->writeRow(pixels.data() + rowBytes * y)) return Fail(writer->error());
    } else if (!FilterPipelined(*reader, *writer, pixels.data(), shape, args, threads, error)) {
        return Fail(error);
    }
    reader.reset();
    if (!writer->finish()) return Fail(writer->error());
    writer.reset();
    if (toStdout) {
        if (std::fflush(stdout) != 0)
            return Fail(std::string("cannot write the standard output: ") + std::strerror(errno));
        return kExitDone;
    }
    const bool committed = output.commit(error);
    gTempLive = false;
    if (!committed) return Fail(error);
    return kExitDone;
}

}  // namespace

int main(int argc, char **argv) {
    Arguments args;
    std::string error;
    if (!Parse(argc, argv, args, error)) {
        std::fprintf(stderr, "windfx: %s\nTry 'windfx --help'.\n", error.c_str());
        return kExitUsage;
    }
    if (args.help) {
        std::fputs(kUsage, stdout);
        return kExitDone;
    }
    std::signal(SIGINT, OnInterrupt);
    std::signal(SIGTERM, OnInterrupt);
    try {
        return Run(args);
    } catch (const std::bad_alloc &) {
        std::fprintf(stderr, "windfx: out of memory\n");
        return kExitError;
    }
}
