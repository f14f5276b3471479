"""The Wind filter and its exact fixed-point library over numpy arrays and PIL images.

``apply`` streaks an image the way the WINDQ7 module's "Wind..." command
does (Wind, Blast or Stagger, to the left or to the right), with the same
bytes as the module; it runs on all processors and returns the filtered
image, a numpy array for an array and a PIL image for a PIL image.
``advance_state`` tells the generator state a run leaves, so that a second
run can continue the sequence.  ``windq7.fixmath`` holds the module's 27
fixed-point routines, vectorised over numpy arrays; ``windq7.dask`` spreads
the filter over a Dask cluster (``python3 -m windq7`` from the shell).

    >>> import numpy as np, windq7
    >>> image = np.zeros((4, 8, 3), np.uint8); image[:, 0] = 255
    >>> streaked = windq7.apply(image, 'blast', 'right')
    >>> windq7.advance_state(1, 8, 4)        # the state after those 4 rows of 8
    1423890337

A 2-D array cannot tell grey from palette indices: turn a palette image into
its colours before making an array of it (PIL: ``image.convert('RGB')``, or
``'RGBA'`` when it has transparency), or give apply the PIL image itself.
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

__all__ = ["apply", "advance_state", "fixmath", "METHODS", "DIRECTIONS", "__version__"]
__version__ = _windq7.__version__

METHODS = _windq7.METHODS
DIRECTIONS = _windq7.DIRECTIONS

_MAX_SIDE = _windq7.MAX_SIDE
_MAX_PLANES = _windq7.MAX_PLANES
_MAX_THREADS = _windq7.MAX_THREADS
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


def _dimensions(shape, what):
    """(H, W, P) of an image of `shape`, (H, W) or (H, W, P), within the
    limits; ValueError naming `what` otherwise."""
    if len(shape) not in (2, 3):
        raise ValueError(f"{what} must have shape (H, W) or (H, W, P), not {tuple(shape)}")
    height, width = shape[0], shape[1]
    planes = shape[2] if len(shape) == 3 else 1
    if height > _MAX_SIDE or width > _MAX_SIDE:
        raise ValueError(f"{what} is {width}x{height} pixels; images wider or taller than "
                         f"{_MAX_SIDE} are not supported")
    if not 1 <= planes <= _MAX_PLANES:
        raise ValueError(f"{what} has {planes} planes; 1 to {_MAX_PLANES} are supported")
    return height, width, planes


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


def advance_state(state, width, rows):
    """The generator state `rows` rows of `width` pixels after `state`.

    Every row draws exactly its width in random numbers, whatever its
    pixels, so a run of apply over an H x W image (or rect) from `state`
    leaves advance_state(state, W, H), and row r of it starts at
    advance_state(state, W, r).  With repeat=K the run is K times as long:
    advance_state(state, W, K * H).  Computed by jumping ahead, in
    O(log rows).

    state  0 to 2**32 - 1; width 0 to 32767; rows 0 or more.
    """
    state = _bounded(state, 0, 0xFFFFFFFF, "state")
    width = _bounded(width, 0, _MAX_SIDE, "width")
    rows = _bounded(rows, 0, 2**63 - 1, "rows")
    return _windq7.advance_state(state, width, rows)


# PIL modes apply takes, with the mode the pixels are filtered in: the
# 8-bit ones as they are, palette images as their colours (transparency as
# alpha), bilevel as grey.
_PIL_MODES = {"L": "L", "LA": "LA", "RGB": "RGB", "RGBA": "RGBA", "1": "L", "PA": "RGBA"}


def _is_pil_image(image):
    return any(cls.__module__.startswith("PIL.") and cls.__name__ == "Image" for cls in type(image).__mro__)


def _from_pil(image):
    """The pixels of a PIL image as an array, and the mode they stand for."""
    mode = image.mode
    if mode == "P":
        mode = "RGBA" if "transparency" in image.info else "RGB"
    elif mode not in _PIL_MODES:
        raise TypeError(f"PIL images of mode {mode!r} are not supported (modes L, LA, RGB, RGBA, P, PA and 1 are); "
                        f"convert it first, e.g. image.convert('RGB')")
    else:
        mode = _PIL_MODES[mode]
    converted = image if image.mode == mode else image.convert(mode)
    return np.asarray(converted), mode


def _as_uint8_hint(image):
    """How to make a uint8 array of `image`, for the message refusing it."""
    if np.issubdtype(image.dtype, np.floating):
        return ("scale it to 0-255 and round it: (image * 255).round().astype(np.uint8) for values "
                "from 0 to 1, np.clip(image, 0, 255).round().astype(np.uint8) for 0 to 255")
    if image.dtype in (np.uint16, np.int16) or image.dtype.itemsize == 2:
        return "reduce it to 8 bits: (image / 257).round().astype(np.uint8) for 16-bit samples"
    if image.dtype == np.bool_:
        return "image.astype(np.uint8) * 255 gives black and white"
    return "np.clip(image, 0, 255).astype(np.uint8) keeps values from 0 to 255"


def apply(image, method, direction, *, state=1, threads=0, rect=None, repeat=1):
    """Applies the Wind filter to an image and returns the filtered image.

    image      a numpy uint8 array of shape (H, W) for one plane or (H, W, P)
               for P planes (1 to 128), contiguous or not; or a PIL image of
               mode L, LA, RGB or RGBA (kept), P or PA (filtered as its
               colours, RGB, or RGBA where it has transparency, and returned
               so) or 1 (returned as L).  H and W at most 32767.  It is left
               untouched.  A 2-D array of palette indices would be filtered
               as grey: convert a palette image to RGB or RGBA first, or give
               the PIL image itself.
    method     'wind', 'blast' or 'stagger', or 0, 1, 2.
    direction  'left' or 'right', or 0, 1.
    state      the random generator's state before the first row (0 to
               2**32 - 1); 1, the default, is the state of a freshly loaded
               module, so the result equals `mvhost apply`'s and windfx's.
    threads    worker threads; 0 (the default) uses every processor.  The
               result does not depend on it.
    rect       (top, left, bottom, right): filter only rows top to bottom - 1
               and columns left to right - 1, the rest is copied; None (the
               default) filters the whole image.  The same rectangle as
               `mvhost apply --rect TOP,LEFT,BOTTOM,RIGHT`.
    repeat     apply the filter this many times in a row (1 to 1000000), the
               random sequence continuing, as `mvhost apply --repeat` does.

    Returns a new uint8 array of the image's shape (for a PIL image, a new
    PIL image of the mode above, with the input's info).  Pixels are
    compared by the sum of their planes; every plane counts.

    The state the run leaves is advance_state(state, W, repeat * H), with W
    and H the width and height of rect (or of the image): give it as
    `state` to a second call and that call continues the sequence exactly
    as the module would, so two calls in a row give the bytes of one call
    with repeat=2.

    Raises TypeError for an image that is not uint8 (float and 16-bit
    arrays: the message says how to make them uint8), a PIL image of
    another mode, or arguments of the wrong type; ValueError for sizes
    beyond the limits, unknown method or direction names and rectangles
    that are empty or outside the image.  The interpreter lock is released
    while the filter runs.
    """
    pil_mode = None
    if _is_pil_image(image):
        pil_image = image
        image, pil_mode = _from_pil(image)
    elif not isinstance(image, np.ndarray):
        raise TypeError(f"image must be a numpy uint8 array or a PIL image, not {type(image).__name__}")
    if image.dtype != np.uint8:
        raise TypeError(f"image must be a uint8 array, not {image.dtype}; {_as_uint8_hint(image)}")
    height, width, planes = _dimensions(image.shape, "image")
    method_number = _choice(method, METHODS, "method")
    direction_number = _choice(direction, DIRECTIONS, "direction")
    state = _bounded(state, 0, 0xFFFFFFFF, "state")
    threads = _bounded(threads, 0, _MAX_THREADS, "threads")
    repeat = _bounded(repeat, 1, _MAX_REPEAT, "repeat")
    top, left, bottom, right = _rectangle(rect, height, width)

    # A C-ordered copy is both the result and the engine's working buffer,
    # so the input keeps its bytes whatever its strides.
    filtered = np.array(image, dtype=np.uint8, order="C", copy=True)
    if filtered.size:
        _windq7.filter_in_place(filtered.reshape(height, width, planes), top, left, bottom, right, method_number,
                                direction_number, state, threads, repeat)
    if pil_mode is None:
        return filtered
    from PIL import Image
    result = Image.fromarray(filtered, pil_mode)
    # The input's info (ICC profile, EXIF, ...) goes along; a palette's
    # transparency has become the alpha plane.
    converted = pil_mode != pil_image.mode
    result.info.update((key, value) for key, value in pil_image.info.items()
                       if not (converted and key == "transparency"))
    return result
