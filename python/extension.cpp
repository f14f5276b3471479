/*
 * The native part of the Python package windq7 (imported as windq7._windq7):
 * the whole-image engine's C interface over a numpy array (and its
 * generator's jump-ahead), and the
 * fixed-point routines vectorised over numpy arrays, one function per
 * routine and processor path.
 *
 * The Python side (windq7/__init__.py, windq7/fixmath.py) checks and
 * converts the arguments and gives the messages; the functions here take
 * arrays of exactly the right types and check again only what memory safety
 * depends on.
 */
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cctype>
#include <cstdint>
#include <string>
#include <type_traits>

#include "file_filter.h"
#include "fixm386.h"
#include "fixmath_paths.h"
#include "windq7/engine.h"

namespace py = pybind11;
namespace fx = fixm386;

namespace {

/* Filters rows [top, bottom) and columns [left, right) of a C-contiguous
   H x W x P uint8 array in place, `repeat` times in a row with the
   generator sequence continuing, and returns the state after the last run.
   The interpreter lock is released while the engine works. */
uint32_t FilterInPlace(py::array_t<uint8_t, py::array::c_style> image, int32_t top, int32_t left, int32_t bottom,
                       int32_t right, int method, int direction, uint32_t state, int threads, int32_t repeat) {
    if (image.ndim() != 3) throw py::value_error("the image must have three dimensions here");
    const py::ssize_t height = image.shape(0), width = image.shape(1), planes = image.shape(2);
    if (height > WINDQ7_MAX_SIDE || width > WINDQ7_MAX_SIDE || planes < 1 || planes > WINDQ7_MAX_PLANES)
        throw py::value_error("the image is larger than " + std::to_string(WINDQ7_MAX_SIDE) +
                              " pixels or has an unsupported number of planes");
    if (top < 0 || left < 0 || bottom > height || right > width || top > bottom || left > right)
        throw py::value_error("the rectangle lies outside the image");

    // The area to filter, as the module sees it: its first row starts at
    // column `left`, and the rows keep the image's stride.
    const ptrdiff_t stride = static_cast<ptrdiff_t>(width) * planes;
    uint8_t *area = image.mutable_data() + static_cast<ptrdiff_t>(top) * stride + static_cast<ptrdiff_t>(left) * planes;

    int result = WINDQ7_OK;
    {
        py::gil_scoped_release unlocked;
        for (int32_t pass = 0; pass < repeat && result == WINDQ7_OK; ++pass)
            result = windq7_filter_image(area, stride, right - left, bottom - top, static_cast<int>(planes), method,
                                         direction, &state, threads);
    }
    if (result != WINDQ7_OK) throw py::value_error(windq7_error_text(result));
    return state;
}

/* One image file filtered into another (file_filter.h), with the writer's
   settings as windfx's options give them (quality 0: the formats' own;
   subsampling 0x0: the input's; tiff_compression 0 to 3: deflate, lzw,
   none, jpeg); the interpreter lock released meanwhile.  Returns (done,
   the one-line error, the warnings). */
py::tuple FilterFileFor(const std::string &in, const std::string &out, int method, int direction, uint32_t state,
                        int threads, bool flatten, int quality, int subsamplingAcross, int subsamplingDown,
                        int pngLevel, int tiffCompression, bool depth8, bool autoOrient, bool noClobber,
                        uint64_t maxMemory) {
    python::FileJob job;
    job.in = in;
    job.out = out;
    job.method = method;
    job.direction = direction;
    job.state = state;
    job.threads = threads;
    // A 16-bit input is read reduced to 8 bits, with a warning unless
    // depth 8 was asked for, as windfx reads it.
    job.reader.depth8 = depth8;
    job.reader.reduceWithWarning = true;
    job.reader.maxMemory = maxMemory;
    job.writer.flatten = flatten;
    if (quality > 0) {
        // A quality asked for makes WebP lossy; JPEG has one anyway.
        job.writer.jpegQuality = quality;
        job.writer.webpQuality = quality;
        job.writer.webpLossless = false;
    }
    job.writer.jpegSubsampling = {subsamplingAcross, subsamplingDown};
    job.writer.pngLevel = pngLevel;
    job.writer.tiffCompression = static_cast<imageio::TiffCompression>(tiffCompression);
    job.autoOrient = autoOrient;
    job.noClobber = noClobber;
    python::FileOutcome outcome;
    {
        py::gil_scoped_release unlocked;
        outcome = python::FilterFile(job);
    }
    py::list warnings;
    for (const std::string &warning : outcome.warnings) warnings.append(py::str(warning));
    return py::make_tuple(outcome.done, outcome.error, warnings);
}

// ---- The fixed-point routines ------------------------------------------

/* How a routine hands out its result: 0 as its return value, 1 as a double
   written through its last argument, 2 as a Comp written through its last
   argument and returned, 3 as a Comp written through its third argument. */
template <typename Signature>
struct ResultShape : std::integral_constant<int, 0> {};
template <typename A>
struct ResultShape<double *(*)(A, double *)> : std::integral_constant<int, 1> {};
template <typename A>
struct ResultShape<Comp *(*)(A, Comp *)> : std::integral_constant<int, 2> {};
template <typename A, typename B>
struct ResultShape<void (*)(A, B, Comp *)> : std::integral_constant<int, 3> {};

/* A routine as Python receives it: the double or Comp that a routine
   writes through a pointer becomes its result, a Comp as one 64-bit
   integer, and a short result is widened to a word. */
template <auto F, int Shape = ResultShape<decltype(F)>::value>
struct ByValue;
template <typename R, typename... A, R (*F)(A...)>
struct ByValue<F, 0> {
    static auto Call(A... args) {
        if constexpr (std::is_same_v<R, int16_t>)
            return int32_t{F(args...)};
        else
            return F(args...);
    }
};
template <typename A, double *(*F)(A, double *)>
struct ByValue<F, 1> {
    static double Call(A x) {
        double d;
        return *F(x, &d);
    }
};
template <typename A, Comp *(*F)(A, Comp *)>
struct ByValue<F, 2> {
    static int64_t Call(A x) {
        Comp c;
        return fx::CompValue(*F(x, &c));
    }
};
template <typename A, typename B, void (*F)(A, B, Comp *)>
struct ByValue<F, 3> {
    static int64_t Call(A a, B b) {
        Comp c;
        F(a, b, &c);
        return fx::CompValue(c);
    }
};

/* A routine run on one processor path: the path is put in force for every
   element, so that nothing that runs between two calls can change the path
   a call works on. */
template <auto F, bool Use32>
struct OnPath;
template <typename R, typename... A, R (*F)(A...), bool Use32>
struct OnPath<F, Use32> {
    static R Call(A... args) {
        python::UsePath(Use32);
        return F(args...);
    }
    /* The kinds of the arguments, one letter each: w a 32-bit word, s a
       short, d a double. */
    static std::string Kinds() {
        return std::string{(std::is_same_v<A, double> ? 'd' : std::is_same_v<A, int16_t> ? 's' : 'w')...};
    }
};

/* Defines name_32 and name_16, each vectorised over numpy arrays with
   broadcasting (a Python scalar for scalar arguments), and adds the
   routine to the list of (name, argument kinds, parameter text). */
template <auto F>
void DefineRoutine(py::module_ &m, py::list &routines, const char *exportName, const char *parameters) {
    std::string name(exportName);
    for (char &c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    using On32 = OnPath<&ByValue<F>::Call, true>;
    using On16 = OnPath<&ByValue<F>::Call, false>;
    m.def((name + "_32").c_str(), py::vectorize(&On32::Call));
    m.def((name + "_16").c_str(), py::vectorize(&On16::Call));
    routines.append(py::make_tuple(name, On32::Kinds(), parameters));
}

}  // namespace

PYBIND11_MODULE(_windq7, m) {
    m.doc() = "Native part of windq7: the whole-image engine and the fixed-point routines.";
    m.attr("__version__") = WINDQ7_VERSION;
    m.def("advance_state", &windq7_advance_state, py::arg("state"), py::arg("width"), py::arg("rows"));
    // The filter as the engine describes it: its names and limits.
    py::list methods, directions;
    for (int i = 0; i < WINDQ7_METHOD_COUNT; ++i) methods.append(windq7_method_name(i));
    for (int i = 0; i < WINDQ7_DIRECTION_COUNT; ++i) directions.append(windq7_direction_name(i));
    m.attr("METHODS") = py::tuple(methods);
    m.attr("DIRECTIONS") = py::tuple(directions);
    m.attr("MAX_SIDE") = WINDQ7_MAX_SIDE;
    m.attr("MAX_PLANES") = WINDQ7_MAX_PLANES;
    m.attr("MAX_THREADS") = WINDQ7_MAX_THREADS;
    // The output formats by name, each format's other name after it.
    py::list formats;
    for (const imageio::FileFormat &format : imageio::kFileFormats) {
        formats.append(format.name);
        if (format.otherName) formats.append(format.otherName);
    }
    m.attr("FORMATS") = py::tuple(formats);
    m.def("filter_file", &FilterFileFor, py::arg("in_path"), py::arg("out_path"), py::arg("method"),
          py::arg("direction"), py::arg("state"), py::arg("threads"), py::arg("flatten"), py::arg("quality"),
          py::arg("subsampling_across"), py::arg("subsampling_down"), py::arg("png_level"),
          py::arg("tiff_compression"), py::arg("depth8"), py::arg("auto_orient"), py::arg("no_clobber"),
          py::arg("max_memory"));
    m.def("filter_in_place", &FilterInPlace, py::arg("image"), py::arg("top"), py::arg("left"), py::arg("bottom"),
          py::arg("right"), py::arg("method"), py::arg("direction"), py::arg("state"), py::arg("threads"),
          py::arg("repeat"));

    // The 27 routines, from the one list that also declares the C names.
    py::list routines;
    // The cast picks the pointer form where a by-value overload exists too.
#define WINDQ7PY_DEFINE(result, NAME, Name, params, args) \
    DefineRoutine<static_cast<result(*) params>(&fx::Name)>(m, routines, #NAME, #params);
    WINDQ7_FIXMATH_ROUTINES(WINDQ7PY_DEFINE)
#undef WINDQ7PY_DEFINE
    m.attr("ROUTINES") = routines;
}
