"""The Wind filter and its exact fixed-point library over numpy arrays.

``apply`` streaks an image the way the WINDQ7 module's "Wind..." command
does (Wind, Blast or Stagger, to the left or to the right), with the same
bytes as the module and the generator state it leaves; it runs on all
processors.  ``windq7.fixmath`` holds the module's 27 fixed-point routines,
vectorised over numpy arrays.

    >>> import numpy as np, windq7
    >>> image = np.zeros((4, 8, 3), np.uint8); image[:, 0] = 255
    >>> filtered, state = windq7.apply(image, 'blast', 'right')
"""

import operator
import sys

try:
    import numpy as np
except ImportError:
    raise ImportError(f"windq7 needs numpy, which this Python ({sys.executable}) lacks "
                      "(Debian: apt-get install python3-numpy)") from None
try:
    from . import _windq7
except ImportError as error:
    raise ImportError(f"windq7's native part cannot be loaded by this Python ({sys.executable}, "
                      f"{sys.version.split()[0]}); it is built for the python3 the build was configured "
                      f"with (Debian's /usr/bin/python3): {error}") from None
from . import fixmath

__all__ = ["apply", "fixmath", "METHODS", "DIRECTIONS", "__version__"]
__version__ = _windq7.__version__

METHODS = ("wind", "blast", "stagger")
DIRECTIONS = ("left", "right")

_MAX_SIDE = 32767
_MAX_PLANES = 128
_MAX_THREADS = 1024
_MAX_REPEAT = 1000000


def _whole(value, what):
    """An int from a Python or numpy integer; TypeError for anything else."""
    if isinstance(value, (bool, np.bool_)):
        raise TypeError(f"{what} must be an integer, not a bool")
    try:
        return operator.index(value)
    except TypeError:
        raise TypeError(f"{what} must be an integer, not {type(value).__name__}") from None


def _choice(value, names, what):
    """The number of a name in `names`, or a number given as one."""
    if isinstance(value, str):
        key = value.strip().lower()
        if key in names:
            return names.index(key)
        raise ValueError(f"unknown {what} {value!r} (use {', '.join(names[:-1])} or {names[-1]})")
    number = _whole(value, what)
    if not 0 <= number < len(names):
        raise ValueError(f"unknown {what} {number} (use 0 to {len(names) - 1}, or "
                         f"{', '.join(names[:-1])} or {names[-1]})")
    return number


def _bounded(value, low, high, what):
    number = _whole(value, what)
    if not low <= number <= high:
        raise ValueError(f"{what} must be from {low} to {high}, not {number}")
    return number


def _rectangle(rect, height, width):
    """(top, left, bottom, right) checked against the image, as mvhost checks --rect."""
    if rect is None:
        return 0, 0, height, width
    if isinstance(rect, (str, bytes)):
        raise TypeError("rect must be four integers (top, left, bottom, right), not a string")
    try:
        values = tuple(rect)
    except TypeError:
        raise TypeError(f"rect must be four integers (top, left, bottom, right), "
                        f"not {type(rect).__name__}") from None
    if len(values) != 4:
        raise ValueError(f"rect must be four integers (top, left, bottom, right), not {len(values)}")
    top, left, bottom, right = (_whole(v, "each value of rect") for v in values)
    if bottom <= top or right <= left:
        raise ValueError(f"rect {(top, left, bottom, right)} is empty "
                         "(bottom must exceed top and right exceed left)")
    if top < 0 or left < 0 or bottom > height or right > width:
        raise ValueError(f"rect {(top, left, bottom, right)} lies outside the {width}x{height} image")
    return top, left, bottom, right


def apply(image, method, direction, *, state=1, threads=0, rect=None, repeat=1):
    """Applies the Wind filter to an image; returns (filtered, state).

    image      a numpy uint8 array of shape (H, W) for one plane or (H, W, P)
               for P planes (1 to 128), H and W at most 32767; contiguous or
               not.  It is left untouched.
    method     'wind', 'blast' or 'stagger', or 0, 1, 2.
    direction  'left' or 'right', or 0, 1.
    state      the random generator's state before the first row (0 to
               2**32 - 1); 1, the default, is the state of a freshly loaded
               module, so the result equals `mvhost apply`'s.
    threads    worker threads; 0 (the default) uses every processor.  The
               result does not depend on it.
    rect       (top, left, bottom, right): filter only rows top to bottom - 1
               and columns left to right - 1, the rest is copied; None (the
               default) filters the whole image.  The same rectangle as
               `mvhost apply --rect TOP,LEFT,BOTTOM,RIGHT`.
    repeat     apply the filter this many times in a row (1 to 1000000), the
               random sequence continuing, as `mvhost apply --repeat` does.

    Returns a new uint8 array of the image's shape holding the filtered
    image, and the generator state after the last row: give it as `state` to
    a second call and that call continues the sequence exactly as the module
    would, so two calls in a row give the bytes of one call with repeat=2.
    Pixels are compared by the sum of their planes; every plane counts.

    Raises TypeError for an image that is not uint8 or arguments of the
    wrong type, ValueError for sizes beyond the limits, unknown method or
    direction names and rectangles that are empty or outside the image.
    The interpreter lock is released while the filter runs.
    """
    if not isinstance(image, np.ndarray):
        raise TypeError(f"image must be a numpy uint8 array, not {type(image).__name__}")
    if image.dtype != np.uint8:
        raise TypeError(f"image must be a uint8 array, not {image.dtype}")
    if image.ndim not in (2, 3):
        raise ValueError(f"image must have shape (H, W) or (H, W, P), not {image.shape}")
    height, width = image.shape[0], image.shape[1]
    planes = image.shape[2] if image.ndim == 3 else 1
    if height > _MAX_SIDE or width > _MAX_SIDE:
        raise ValueError(f"image is {width}x{height} pixels; images wider or taller than "
                         f"{_MAX_SIDE} are not supported")
    if not 1 <= planes <= _MAX_PLANES:
        raise ValueError(f"image has {planes} planes; 1 to {_MAX_PLANES} are supported")
    method_number = _choice(method, METHODS, "method")
    direction_number = _choice(direction, DIRECTIONS, "direction")
    state = _bounded(state, 0, 0xFFFFFFFF, "state")
    threads = _bounded(threads, 0, _MAX_THREADS, "threads")
    repeat = _bounded(repeat, 1, _MAX_REPEAT, "repeat")
    top, left, bottom, right = _rectangle(rect, height, width)

    # A C-ordered copy is both the result and the engine's working buffer,
    # so the input keeps its bytes whatever its strides.
    filtered = np.array(image, dtype=np.uint8, order="C", copy=True)
    if filtered.size == 0:
        return filtered, state
    rows = filtered.reshape(height, width, planes)
    state = _windq7.filter_in_place(rows, top, left, bottom, right, method_number, direction_number, state,
                                    threads, repeat)
    return filtered, state
