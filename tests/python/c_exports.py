"""Runs the fixed-point routines through the C interface of the module
WINDQ7 itself, loaded with ctypes, over the arrays of an .npz file, and
saves the results to another: python3 c_exports.py MODULE IN.npz OUT.npz.

The module chooses its processor path once, from the WINFLAGS environment
variable, so each path is run in a process of its own.  The argument and
result types are those of the module's export table: short int16_t; long,
Fixed and Fract int32_t; double by value; the *2X routines and NUM2COMP
write through a pointer; a Comp is 8 bytes, the high half first."""

import ctypes
import sys

import numpy as np

I16, I32, F64 = ctypes.c_int16, ctypes.c_int32, ctypes.c_double


class Comp(ctypes.Structure):
    _fields_ = [("hi", ctypes.c_int32), ("lo", ctypes.c_uint32)]


def comp_value(c):
    return (c.hi << 32) | c.lo


def bind(module):
    def export(name, result, *arguments):
        function = getattr(module, name)
        function.restype, function.argtypes = result, list(arguments)
        return function

    def to_double(name):
        function = export(name, ctypes.POINTER(F64), I32, ctypes.POINTER(F64))

        def call(x):
            out = F64()
            function(x, ctypes.byref(out))
            return out.value
        return call

    num2comp_export = export("NUM2COMP", ctypes.POINTER(Comp), F64, ctypes.POINTER(Comp))
    longmul_export = export("LONGMUL", None, I32, I32, ctypes.POINTER(Comp))

    def num2comp(x):
        out = Comp()
        num2comp_export(x, ctypes.byref(out))
        return comp_value(out)

    def longmul(a, b):
        out = Comp()
        longmul_export(a, b, ctypes.byref(out))
        return comp_value(out)

    routines = {name.lower(): export(name, I32, I32) for name in
                ["FRACSQRT", "LONGSQRT", "FIXSQRT", "FRAC2FIX", "FIX2FRAC", "FIX2LONG", "LONG2FIX", "FRACSIN",
                 "FRACCOS"]}
    routines.update({name.lower(): export(name, I32, I32, I32) for name in
                     ["LONGHYPOT", "FIXMUL", "FRACMUL", "FIXDIV", "FRACDIV", "FIXATAN2"]})
    routines.update({name.lower(): export(name, I32, I16, I16) for name in ["SHORTHYPOT", "SHORTMUL", "FIXRATIO"]})
    routines.update({name.lower(): export(name, I32, F64) for name in ["X2FRAC", "X2LONG", "X2FIX"]})
    routines.update({name.lower(): to_double(name) for name in ["FIX2X", "FRAC2X", "LONG2X"]})
    routines["fixround"] = export("FIXROUND", I16, I32)
    routines["num2comp"] = num2comp
    routines["longmul"] = longmul
    return routines


def main(module_path, inputs_path, outputs_path):
    routines = bind(ctypes.CDLL(module_path))
    inputs = np.load(inputs_path)
    results = {}
    for name in sorted({key.split(".")[0] for key in inputs.files}):
        arguments = [inputs[f"{name}.{i}"] for i in range(2) if f"{name}.{i}" in inputs.files]
        function = routines[name]
        results[name] = [function(*(a.item() for a in values)) for values in zip(*arguments)]
    np.savez(outputs_path, **results)


if __name__ == "__main__":
    main(*sys.argv[1:])
