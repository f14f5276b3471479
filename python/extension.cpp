/*
 * The native part of the Python package windq7 (imported as windq7._windq7):
 * the whole-image engine over a numpy array, and the fixed-point routines
 * vectorised over numpy arrays, one function per routine and processor path.
 *
 * The Python side (windq7/__init__.py, windq7/fixmath.py) checks and
 * converts the arguments and gives the messages; the functions here take
 * arrays of exactly the right types and check again only what memory safety
 * depends on.
 */
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstdint>
#include <string>

#include "engine/windengine.h"
#include "fixm386.h"
#include "fixmath_paths.h"

namespace py = pybind11;
namespace fx = windq7::fixm386;

namespace {

/* Filters rows [top, bottom) and columns [left, right) of a C-contiguous
   H x W x P uint8 array in place, `repeat` times in a row with the
   generator sequence continuing, and returns the state after the last run.
   The interpreter lock is released while the engine works. */
uint32_t FilterInPlace(py::array_t<uint8_t, py::array::c_style> image, int32_t top, int32_t left, int32_t bottom,
                       int32_t right, int16_t method, int16_t direction, uint32_t state, int threads, int32_t repeat) {
    if (image.ndim() != 3) throw py::value_error("the image must have three dimensions here");
    const py::ssize_t height = image.shape(0), width = image.shape(1), planes = image.shape(2);
    if (height > 32767 || width > 32767 || planes < 1 || planes > windkernels::kMaxPlanes)
        throw py::value_error("the image is larger than 32767 pixels or has an unsupported number of planes");
    if (top < 0 || left < 0 || bottom > height || right > width || top > bottom || left > right)
        throw py::value_error("the rectangle lies outside the image");
    if (repeat < 0) throw py::value_error("repeat must not be negative");

    // The area to filter, as the module sees it: its first row starts at
    // column `left`, and the rows keep the image's stride.
    const ptrdiff_t stride = static_cast<ptrdiff_t>(width) * planes;
    uint8_t *data = image.mutable_data();
    windfx::ImageRows rows{data + static_cast<ptrdiff_t>(top) * stride + static_cast<ptrdiff_t>(left) * planes, stride,
                           right - left, bottom - top, static_cast<int32_t>(planes)};
    const windfx::WindJob job{method, direction, windfx::kFastKernels, threads};

    windfx::EngineResult result = windfx::kEngineOK;
    {
        py::gil_scoped_release unlocked;
        for (int32_t pass = 0; pass < repeat && result == windfx::kEngineOK; ++pass)
            result = windfx::FilterImage(rows, job, state);
    }
    if (result != windfx::kEngineOK) throw py::value_error(windfx::EngineResultText(result));
    return state;
}

// ---- The fixed-point routines ------------------------------------------

// By-value forms of the routines that write through a pointer.
int32_t FixRoundWord(int32_t x) { return fx::FixRound(x); }
int64_t Num2CompValue(double x) {
    Comp c;
    fx::Num2Comp(x, &c);
    return fx::CompValue(c);
}
int64_t LongMulValue(int32_t a, int32_t b) {
    Comp c;
    fx::LongMul(a, b, &c);
    return fx::CompValue(c);
}
double Long2XValue(int32_t x) { return fx::Long2X(x); }
double Fix2XValue(Fixed x) { return fx::Fix2X(x); }
double Frac2XValue(Fract x) { return fx::Frac2X(x); }

/* A routine run on one processor path: the path is put in force for every
   element, so that nothing else that runs between two calls can change the
   path a call works on. */
template <auto F, bool Use32>
struct OnPath;
template <typename R, typename... A, R (*F)(A...), bool Use32>
struct OnPath<F, Use32> {
    static R Call(A... args) {
        windq7py::UsePath(Use32);
        return F(args...);
    }
};

/* Defines NAME_32 and NAME_16, each vectorised over numpy arrays with
   broadcasting (a Python scalar for scalar arguments). */
template <auto F>
void DefineRoutine(py::module_ &m, const char *name) {
    m.def((std::string(name) + "_32").c_str(), py::vectorize(&OnPath<F, true>::Call));
    m.def((std::string(name) + "_16").c_str(), py::vectorize(&OnPath<F, false>::Call));
}

}  // namespace

PYBIND11_MODULE(_windq7, m) {
    m.doc() = "Native part of windq7: the whole-image engine and the fixed-point routines.";
    m.def("filter_in_place", &FilterInPlace, py::arg("image"), py::arg("top"), py::arg("left"), py::arg("bottom"),
          py::arg("right"), py::arg("method"), py::arg("direction"), py::arg("state"), py::arg("threads"),
          py::arg("repeat"));

    // Square roots and hypotenuses.
    DefineRoutine<&fx::FracSqrt>(m, "fracsqrt");
    DefineRoutine<&fx::LongSqrt>(m, "longsqrt");
    DefineRoutine<&fx::FixSqrt>(m, "fixsqrt");
    DefineRoutine<&fx::LongHypot>(m, "longhypot");
    DefineRoutine<&fx::ShortHypot>(m, "shorthypot");
    // Conversions.
    DefineRoutine<&Fix2XValue>(m, "fix2x");
    DefineRoutine<&Frac2XValue>(m, "frac2x");
    DefineRoutine<&Long2XValue>(m, "long2x");
    DefineRoutine<&fx::Frac2Fix>(m, "frac2fix");
    DefineRoutine<&fx::Fix2Frac>(m, "fix2frac");
    DefineRoutine<&fx::Fix2Long>(m, "fix2long");
    DefineRoutine<&fx::Long2Fix>(m, "long2fix");
    DefineRoutine<&fx::X2Frac>(m, "x2frac");
    DefineRoutine<&fx::X2Long>(m, "x2long");
    DefineRoutine<&fx::X2Fix>(m, "x2fix");
    DefineRoutine<&Num2CompValue>(m, "num2comp");
    // Multiplication and rounding.
    DefineRoutine<&fx::ShortMul>(m, "shortmul");
    DefineRoutine<&fx::FixMul>(m, "fixmul");
    DefineRoutine<&fx::FracMul>(m, "fracmul");
    DefineRoutine<&LongMulValue>(m, "longmul");
    DefineRoutine<&FixRoundWord>(m, "fixround");
    // Division.
    DefineRoutine<&fx::FixRatio>(m, "fixratio");
    DefineRoutine<&fx::FixDiv>(m, "fixdiv");
    DefineRoutine<&fx::FracDiv>(m, "fracdiv");
    // Trigonometry.
    DefineRoutine<&fx::FracSin>(m, "fracsin");
    DefineRoutine<&fx::FracCos>(m, "fraccos");
    DefineRoutine<&fx::FixATan2>(m, "fixatan2");
}
