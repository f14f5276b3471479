from typing import Literal, Optional, Sequence, Tuple, Union

import numpy as np
import numpy.typing as npt

from . import fixmath as fixmath

__version__: str
METHODS: Tuple[str, str, str]
DIRECTIONS: Tuple[str, str]

Method = Union[Literal["wind", "blast", "stagger"], int]
Direction = Union[Literal["left", "right"], int]

def apply(
    image: npt.NDArray[np.uint8],
    method: Method,
    direction: Direction,
    *,
    state: int = 1,
    threads: int = 0,
    rect: Optional[Sequence[int]] = None,
    repeat: int = 1,
) -> Tuple[npt.NDArray[np.uint8], int]: ...
