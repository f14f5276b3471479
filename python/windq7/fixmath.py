"""The module's exact fixed-point routines, vectorised over numpy arrays.

Numbers are raw two's-complement words; the routine decides how it reads
them:

    long    a 32-bit integer n
    Fixed   a 32-bit word n read as n / 65536 (16 integer, 16 fraction bits)
    Fract   a 32-bit word n read as n / 2**30 (2 integer, 30 fraction bits)
    short   a 16-bit integer, -32768 to 32767
    double  a Python float or numpy float64
    Comp    a 64-bit integer (numpy int64)

Every routine takes Python integers or numpy integer arrays (which
broadcast against each other) and returns a Python int for scalar
arguments, else a numpy array: int32 for words and shorts, float64 for the
conversions to double, int64 for a Comp.  A 32-bit word may be given from
-2**31 to 2**32 - 1, so that 0xFFFF0000 means the word those bits spell;
results are always signed.  Floats where a word is expected raise TypeError,
values outside the range ValueError.

The keyword `path` chooses the processor path: '32' (the default) runs the
routines as on an 80386, '16' with 16-bit words only, as on an 80286.  Both
give the same bits but for one case of fixmul (see its help).  The loops run
in C++.

Angles are in the library's own radian, in which pi is FIXPI (3.1416015625).
"""

import inspect

import numpy as np

from . import _windq7

FIXPI4 = 0xC910
FIXPI2 = 0x00019220
FIXPI = 0x00032440

_WORD_LOW, _WORD_HIGH = -2**31, 2**32 - 1
_SHORT_LOW, _SHORT_HIGH = -2**15, 2**15 - 1


def _integers(value, name, low, high, kind):
    """`value` as a numpy integer array checked to lie in low..high."""
    if isinstance(value, (bool, np.bool_)):
        raise TypeError(f"{name} must be an integer {kind}, not a bool")
    if isinstance(value, int):
        if not low <= value <= high:
            raise ValueError(f"{name} = {value} does not fit a {kind} ({low} to {high})")
        return np.asarray(value, dtype=np.int64)
    array = np.asarray(value)
    if array.dtype.kind not in "iu":
        raise TypeError(f"{name} must be an integer or an integer array ({kind}), not {array.dtype}")
    limits = np.iinfo(array.dtype)
    if array.size and (limits.min < low or limits.max > high):
        lowest, highest = int(array.min()), int(array.max())
        if lowest < low or highest > high:
            bad = lowest if lowest < low else highest
            raise ValueError(f"{name} holds {bad}, which does not fit a {kind} ({low} to {high})")
    return array


def _word(value, name):
    array = _integers(value, name, _WORD_LOW, _WORD_HIGH, "32-bit word")
    if array.dtype == np.int32:
        return array
    # Values from 2**31 up are the words their bits spell.
    return (array.astype(np.int64) & 0xFFFFFFFF).astype(np.uint32).view(np.int32)


def _short(value, name):
    return _integers(value, name, _SHORT_LOW, _SHORT_HIGH, "short").astype(np.int16)


def _double(value, name):
    if isinstance(value, (bool, np.bool_)):
        raise TypeError(f"{name} must be a number, not a bool")
    array = np.asarray(value)
    if array.dtype.kind not in "fiu":
        raise TypeError(f"{name} must be a real number or an array of them, not {array.dtype}")
    return array.astype(np.float64)


_CONVERT = {"w": _word, "s": _short, "d": _double}


def _native(name, path):
    if path in ("32", 32):
        return getattr(_windq7, name + "_32")
    if path in ("16", 16):
        return getattr(_windq7, name + "_16")
    raise ValueError(f"path must be '32' or '16', not {path!r}")


_FORMATS = {"int32_t": "long", "int16_t": "short", "Fixed": "Fixed", "Fract": "Fract", "double": "double"}


def _routine(name, kinds, parameters, doc):
    """A Python function for the routine `name`: `kinds` gives each
    argument's kind (w a 32-bit word, s a short, d a double), `parameters`
    the C parameter list, whose leading names and types it takes."""
    declared = [p.strip().rsplit(" ", 1) for p in parameters.strip("()").split(",")][:len(kinds)]
    names = [n for _, n in declared]
    arguments = list(zip(names, kinds))

    def call(*args, path="32", **named):
        if named:
            raise TypeError(f"{name}() takes its arguments by position, not by name ({', '.join(named)})")
        if len(args) != len(arguments):
            raise TypeError(f"{name}() takes {len(arguments)} argument{'s' if len(arguments) > 1 else ''} "
                            f"({', '.join(names)}), not {len(args)}")
        native = _native(name, path)
        converted = [_CONVERT[kind](value, arg) for value, (arg, kind) in zip(args, arguments)]
        if len(converted) > 1:
            try:
                np.broadcast_shapes(*(array.shape for array in converted))
            except ValueError:
                shapes = " and ".join(str(array.shape) for array in converted)
                raise ValueError(f"{name}(): arrays of shapes {shapes} do not broadcast together") from None
        return native(*converted)

    call.__name__ = call.__qualname__ = name
    call.__signature__ = inspect.Signature(
        [inspect.Parameter(a, inspect.Parameter.POSITIONAL_ONLY) for a in names] +
        [inspect.Parameter("path", inspect.Parameter.KEYWORD_ONLY, default="32")])
    formats = ", ".join(f"{n} a {_FORMATS.get(t, t)}" for t, n in declared)
    call.__doc__ = (doc[0].upper() + doc[1:] + f"\n\nArguments: {formats}.  Scalars give a Python number, arrays "
                    "(broadcast against each other) a numpy array.\npath='32' or '16' chooses the processor path.")
    return call


# What each routine computes, for its docstring.
_DOCS = {
    # Square roots and hypotenuses.
    "fracsqrt": "the square root of a Fract read as unsigned (0 to 4.0), as a Fract, never rounded up.",
    "longsqrt": "the square root of a long read as unsigned, truncated (0xFFFFFFFF gives 65535).",
    "fixsqrt": "the square root of a Fixed read as unsigned, as a Fixed, truncated.",
    "longhypot": "the hypotenuse sqrt(a*a + b*b) of two longs (or two Fixed, or two Fract), truncated.",
    "shorthypot": "the hypotenuse sqrt(a*a + b*b) of two shorts, truncated, as a long.",
    # Conversions.
    "fix2x": "a Fixed as a double, exactly.",
    "frac2x": "a Fract as a double, exactly.",
    "long2x": "a long as a double, exactly.",
    "frac2fix": "a Fract as a Fixed, shifted right 14 places (rounds toward minus infinity).",
    "fix2frac": "a Fixed as a Fract, shifted left 14 places with the sign kept; wraps outside -2.0 to 2.0.",
    "fix2long": "the integer part of a Fixed (rounds toward minus infinity).",
    "long2fix": "a long as a Fixed: its low 16 bits become the integer part (wraps).",
    "x2frac": "a double as a Fract, truncated toward zero, saturated.",
    "x2long": "a double as a long, truncated toward zero, saturated.",
    "x2fix": "a double as a Fixed, truncated toward zero, saturated.",
    "num2comp": "a double as a Comp (int64), truncated toward zero, saturated.",
    # Multiplication and rounding.
    "shortmul": "the exact product of two shorts, as a long.",
    "fixmul": "the product of two Fixed, truncated toward zero, saturated (the 16-bit path gives 0 where a "
              "negative product's truncated magnitude is a nonzero multiple of 2**32, the 32-bit path -2**31).",
    "fracmul": "the product of two Fract, truncated toward zero, saturated.",
    "longmul": "the exact 64-bit product of two longs, as a Comp (int64).",
    "fixround": "a Fixed rounded to the nearest whole number, as a short.",
    # Division.
    "fixratio": "the quotient numer / denom of two shorts as a Fixed, truncated toward zero, saturated.",
    "fixdiv": "the quotient x / y as a Fixed, truncated toward zero, saturated (y = 0 saturates by the sign of x).",
    "fracdiv": "the quotient x / y as a Fract, truncated toward zero, saturated (y = 0 saturates by the sign of x).",
    # Trigonometry.
    "fracsin": "the sine of a Fixed angle in the library's radians, as a Fract.",
    "fraccos": "the cosine of a Fixed angle in the library's radians, as a Fract.",
    "fixatan2": "the angle of the point with horizontal coordinate y and vertical x, as a Fixed from "
                "-FIXPI to FIXPI (y first).",
}

ROUTINES = tuple(name for name, _, _ in _windq7.ROUTINES)
globals().update({name: _routine(name, kinds, parameters, _DOCS[name]) for name, kinds, parameters in _windq7.ROUTINES})
__all__ = list(ROUTINES) + ["FIXPI4", "FIXPI2", "FIXPI", "ROUTINES"]
