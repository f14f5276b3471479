from typing import Literal, Optional, Sequence, Tuple, TypeVar, Union

import numpy as np
import numpy.typing as npt
from PIL import Image as _PIL

from . import fixmath as fixmath

__version__: str
METHODS: Tuple[str, str, str]
DIRECTIONS: Tuple[str, str]

Method = Union[Literal["wind", "blast", "stagger"], int]
Direction = Union[Literal["left", "right"], int]

# An array comes back as an array, a PIL image as a PIL image.
Picture = TypeVar("Picture", npt.NDArray[np.uint8], _PIL.Image)

def apply(
    image: Picture,
    method: Method,
    direction: Direction,
    *,
    state: int = 1,
    threads: int = 0,
    rect: Optional[Sequence[int]] = None,
    repeat: int = 1,
) -> Picture: ...
def advance_state(state: int, width: int, rows: int) -> int: ...
