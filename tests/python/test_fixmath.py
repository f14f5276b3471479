"""windq7.fixmath against the module's own C interface, on both processor
paths, over seeded arrays; its array and scalar conventions; its errors; and
a few results checked against exact integer and float arithmetic."""

import inspect
import os
import subprocess
import sys

import numpy as np
import pytest

from conftest import BUILD_DIR
from windq7 import fixmath

# Each routine's arguments: w a 32-bit word, s a short, d a double.
KINDS = {
    "fracsqrt": "w", "longsqrt": "w", "fixsqrt": "w", "longhypot": "ww", "shorthypot": "ss",
    "fix2x": "w", "frac2x": "w", "long2x": "w", "frac2fix": "w", "fix2frac": "w", "fix2long": "w",
    "long2fix": "w", "x2frac": "d", "x2long": "d", "x2fix": "d", "num2comp": "d",
    "shortmul": "ss", "fixmul": "ww", "fracmul": "ww", "longmul": "ww", "fixround": "w",
    "fixratio": "ss", "fixdiv": "ww", "fracdiv": "ww",
    "fracsin": "w", "fraccos": "w", "fixatan2": "ww",
}
DOUBLE_RESULTS = {"fix2x", "frac2x", "long2x"}
COMP_RESULTS = {"num2comp", "longmul"}
# What the processor report says: bit 0x0002 an 80286 (the 16-bit path),
# 0x0439 an 80386 with its other bits (the 32-bit path).
WINFLAGS = {"16": "0x0002", "32": "0x0439"}

COUNT = 6000
NASTY_WORDS = [0, 1, -1, 2, -2, 0x7FFFFFFF, -0x80000000, 0x7FFFFFFE, -0x7FFFFFFF, 0x10000, -0x10000, 0xFFFF,
               0x8000, 0x40000000, -0x40000000, 0x3FFFFFFF, 0xC910, 0x19220, 0x32440, 0x64880, -0x32440,
               0x1A82799A, 0x5A827999, 46340, 65535, 65536 * 3, 0x00008000, 0x12345678]
NASTY_SHORTS = [0, 1, -1, 2, -2, 32767, -32768, 32766, -32767, 255, 256, 181, -181, 3, 4]
NASTY_DOUBLES = [0.0, -0.0, 1.0, -1.0, 0.5, -0.5, 0.99, -0.99, 1.5, -1.5, 2.0, -2.0, 2**31, -2**31, 2**31 - 0.1,
                 -2**31 - 0.5, -2**31 - 1.0, 2**63, -2**63, 2**62 + 2**10, 1e300, -1e300, 32768.0, -32768.0,
                 2**-16, 2**-17, -1.5 * 2**-16, 2**-30, 4294967301.0, float("inf"), float("-inf"), float("nan"),
                 -float("nan"), 5e-324, -5e-324, 2.2250738585072014e-308]


def words(rng, n):
    """A third uniform, a third of random bit width (small magnitudes of
    both signs), a third next to a value where routines change course."""
    uniform = rng.integers(-2**31, 2**31, n)
    widths = rng.integers(0, 32, n)
    small = (rng.integers(0, 2**31, n) >> (31 - widths)) * rng.choice([-1, 1], n)
    near = rng.choice(NASTY_WORDS, n) + rng.integers(-3, 4, n)
    pick = rng.integers(0, 3, n)
    values = np.where(pick == 0, uniform, np.where(pick == 1, small, near))
    values[:len(NASTY_WORDS)] = NASTY_WORDS
    return (values & 0xFFFFFFFF).astype(np.uint32).view(np.int32)


def shorts(rng, n):
    values = np.where(rng.integers(0, 2, n) == 0, rng.integers(-2**15, 2**15, n),
                      rng.choice(NASTY_SHORTS, n) + rng.integers(-2, 3, n))
    values[:len(NASTY_SHORTS)] = NASTY_SHORTS
    return np.clip(values, -2**15, 2**15 - 1).astype(np.int16)


def doubles(rng, n):
    """Any bit pattern (NaNs, infinities, subnormals included), and values
    scaled to the ranges where the conversions saturate or reach zero."""
    bits = rng.integers(0, 2**64, n, dtype=np.uint64).view(np.float64)
    scaled = rng.uniform(-1, 1, n) * np.exp2(rng.integers(-40, 66, n).astype(np.float64))
    values = np.where(rng.integers(0, 2, n) == 0, bits, scaled)
    values[:len(NASTY_DOUBLES)] = NASTY_DOUBLES
    return values


def seeded_inputs():
    rng = np.random.default_rng(20260516)
    make = {"w": words, "s": shorts, "d": doubles}
    inputs = {}
    for name, kinds in KINDS.items():
        for i, kind in enumerate(kinds):
            inputs[f"{name}.{i}"] = make[kind](rng, COUNT)
        if kinds == "ww":
            # Every pair of the boundary values too.
            a, b = np.meshgrid(np.array(NASTY_WORDS, np.int64), np.array(NASTY_WORDS, np.int64))
            for i, grid in enumerate((a, b)):
                extra = (grid.ravel() & 0xFFFFFFFF).astype(np.uint32).view(np.int32)
                inputs[f"{name}.{i}"] = np.concatenate([inputs[f"{name}.{i}"], extra])
    return inputs


@pytest.fixture(scope="session")
def inputs():
    return seeded_inputs()


@pytest.fixture(scope="session", params=["32", "16"])
def module_results(request, inputs, tmp_path_factory):
    """(path, results) of the module's C interface, in a process of its own
    whose processor report selects the path."""
    path = request.param
    folder = tmp_path_factory.mktemp(f"path{path}")
    np.savez(folder / "in.npz", **inputs)
    env = dict(os.environ, WINFLAGS=WINFLAGS[path])
    helper = os.path.join(os.path.dirname(__file__), "c_exports.py")
    result = subprocess.run([sys.executable, helper, str(BUILD_DIR / "plugins" / "WINDQ7.so"), str(folder / "in.npz"),
                             str(folder / "out.npz")], env=env, capture_output=True, text=True)
    assert result.returncode == 0, result.stderr
    with np.load(folder / "out.npz") as saved:
        return path, {name: saved[name] for name in saved.files}


def test_every_routine_is_there_and_explains_itself():
    assert sorted(fixmath.ROUTINES) == sorted(KINDS)
    for name, kinds in KINDS.items():
        routine = getattr(fixmath, name)
        parameters = list(inspect.signature(routine).parameters)
        assert len(parameters) == len(kinds) + 1 and parameters[-1] == "path", name
        assert routine.__name__ == name and all(p in routine.__doc__ for p in parameters), name


@pytest.mark.parametrize("name", sorted(KINDS))
def test_same_bits_as_the_module(module_results, inputs, name):
    path, expected = module_results
    arguments = [inputs[f"{name}.{i}"] for i in range(len(KINDS[name]))]
    got = getattr(fixmath, name)(*arguments, path=path)
    want = expected[name]
    if name in DOUBLE_RESULTS:
        assert got.dtype == np.float64
        # Bits, so that -0.0 and 0.0 count as different.
        mismatch = got.view(np.uint64) != want.astype(np.float64).view(np.uint64)
    else:
        assert got.dtype == (np.int64 if name in COMP_RESULTS else np.int32)
        mismatch = got.astype(np.int64) != want.astype(np.int64)
    if mismatch.any():
        i = int(np.flatnonzero(mismatch)[0])
        shown = ", ".join(repr(a[i].item()) for a in arguments)
        pytest.fail(f"{name}({shown}) on the {path}-bit path gives {got[i]!r}, the module {want[i]!r} "
                    f"({int(mismatch.sum())} of {mismatch.size} differ)")


def fixmul_paths_differ(a, b):
    """The one case where FixMul's paths disagree: a negative product whose
    truncated magnitude is a nonzero multiple of 2**32 (16-bit path 0,
    32-bit path 0x80000000)."""
    product = a.astype(object) * b.astype(object)
    magnitude = abs(product) >> 16
    return (product < 0) & (magnitude != 0) & (magnitude % 2**32 == 0)


def test_the_path_keyword_chooses_the_path():
    assert fixmath.fixmul(0x01000000, 0xFF000000, path="32") == -0x80000000
    assert fixmath.fixmul(0x01000000, 0xFF000000, path="16") == 0
    assert fixmath.fixmul(256 << 16, -256 << 16, path=16) == 0


@pytest.mark.parametrize("name", sorted(KINDS))
def test_paths_agree_and_scalars_match_arrays(inputs, name):
    arguments = [inputs[f"{name}.{i}"] for i in range(len(KINDS[name]))]
    routine = getattr(fixmath, name)
    on32, on16 = routine(*arguments, path="32"), routine(*arguments, path="16")
    differ = on32.view(np.uint8).reshape(on32.size, -1) != on16.view(np.uint8).reshape(on16.size, -1)
    expected = fixmul_paths_differ(*arguments) if name == "fixmul" else np.zeros(on32.size, bool)
    assert np.array_equal(differ.any(axis=1), expected)
    assert np.all(on16[expected] == 0) and np.all(on32[expected] == -0x80000000)
    for i in range(0, 300, 37):
        scalar = routine(*(a[i].item() for a in arguments), path="16")
        assert type(scalar) is (float if name in DOUBLE_RESULTS else int)
        assert np.array_equal(np.array([scalar], on16.dtype).view(np.uint8), on16[i:i + 1].view(np.uint8))


def test_broadcasting():
    a = np.arange(-3, 4, dtype=np.int32).reshape(7, 1) << 16
    b = np.array([1, 2, 3], np.int32) << 15
    product = fixmath.fixmul(a, b)
    assert product.shape == (7, 3) and product.dtype == np.int32
    expected = [[fixmath.fixmul(int(x), int(y)) for y in b] for x in a[:, 0]]
    assert product.tolist() == expected
    assert fixmath.fixmul(a, 0x20000).tolist() == (a * 2).tolist()
    assert fixmath.fracsin(np.zeros((2, 0), np.int32)).shape == (2, 0)


def test_argument_forms():
    # A word may be spelled unsigned; any integer dtype holding words is taken.
    assert fixmath.fixsqrt(0xFFFF0000) == fixmath.fixsqrt(-0x10000) == 0x00FFFF7F
    unsigned = np.array([0xFFFFFFFF, 0x80000000, 5], np.uint32)
    assert fixmath.longsqrt(unsigned).tolist() == fixmath.longsqrt(unsigned.view(np.int32)).tolist()
    assert fixmath.fix2long(np.arange(3) << 16).tolist() == [0, 1, 2]
    assert fixmath.fix2long(np.int16(-1)) == -1
    assert fixmath.x2fix(np.float32(1.5)) == 0x18000 and fixmath.x2long(7) == 7
    assert fixmath.fixmul(0x10000, 0x10000, path=16) == 0x10000


@pytest.mark.parametrize(
    "call,error,words",
    [
        (lambda: fixmath.fixmul(1.5, 2), TypeError, "integer"),
        (lambda: fixmath.fixmul(np.ones(3), 2), TypeError, "float64"),
        (lambda: fixmath.fixmul(True, 2), TypeError, "bool"),
        (lambda: fixmath.fixmul("1", 2), TypeError, "integer"),
        (lambda: fixmath.fixmul(2**32, 2), ValueError, "does not fit a 32-bit word"),
        (lambda: fixmath.fixmul(-2**31 - 1, 2), ValueError, "32-bit word"),
        (lambda: fixmath.fixmul(np.array([0, 2**40]), 2), ValueError, "1099511627776"),
        (lambda: fixmath.shortmul(40000, 2), ValueError, "short"),
        (lambda: fixmath.fixratio(1, np.array([-32769])), ValueError, "short"),
        (lambda: fixmath.x2fix("1.0"), TypeError, "real number"),
        (lambda: fixmath.x2fix(1j), TypeError, "real number"),
        (lambda: fixmath.fixmul(1, 2, path="64"), ValueError, "path must be '32' or '16'"),
        (lambda: fixmath.fixmul(1), TypeError, "takes 2 arguments"),
        (lambda: fixmath.fixmul(a=1, b=2), TypeError, r"fixmul\(\) takes its arguments by position"),
        (lambda: fixmath.fixmul(np.zeros(2, np.int32), np.zeros(3, np.int32)), ValueError, "shapes \\(2,\\) and \\(3,\\) do not broadcast"),
    ])
def test_errors(call, error, words):
    with pytest.raises(error, match=words):
        call()


def test_against_exact_arithmetic(inputs):
    a, b = inputs["longmul.0"].astype(object), inputs["longmul.1"].astype(object)
    assert fixmath.longmul(inputs["longmul.0"], inputs["longmul.1"]).tolist() == (a * b).tolist()
    s, t = inputs["shortmul.0"], inputs["shortmul.1"]
    assert fixmath.shortmul(s, t).tolist() == (s.astype(np.int64) * t).tolist()
    x = inputs["fix2x.0"]
    assert np.array_equal(fixmath.fix2x(x), x / 65536.0) and np.array_equal(fixmath.frac2x(x), x / 2.0**30)
    assert np.array_equal(fixmath.long2x(x), x.astype(np.float64))
    # Square roots are never rounded up: r*r <= x < (r+1)*(r+1), x read unsigned.
    u = x.view(np.uint32).astype(object)
    r = np.array(fixmath.longsqrt(x), object)
    assert all(r * r <= u) and all((r + 1) * (r + 1) > u)
    # Angles of the axes and a known point, (y, x) order.
    assert [fixmath.fixatan2(*p) for p in [(1 << 16, 0), (0, 1 << 16), (-(1 << 16), 0), (0, -(1 << 16))]] == \
        [0, fixmath.FIXPI2, fixmath.FIXPI, -fixmath.FIXPI2]
    assert fixmath.fixatan2(3 << 16, 4 << 16) == 0xED64
    assert fixmath.num2comp(4294967301.0) == 2**32 + 5 and fixmath.num2comp(-1.5) == -1
