from typing import Callable, List, Literal, NamedTuple, Optional, Sequence, Tuple, Union
import os

import dask.array as da
from distributed import Client

from . import Direction, Method

Path = Union[str, os.PathLike]

def apply(array: da.Array, method: Method, direction: Direction, *, state: int = 1,
          rect: Optional[Sequence[int]] = None) -> da.Array: ...

class Outcome(NamedTuple):
    written: List[str]
    failed: List[Tuple[str, str]]
    skipped: List[str]
    warnings: List[Tuple[str, str]]

def output_path(path: Path, out_dir: Path, format: Optional[str] = None) -> str: ...
def filter_files(
    paths: Union[Path, Sequence[Path]],
    out_dir: Path,
    method: Method,
    direction: Direction,
    *,
    client: Optional[Client] = None,
    workers: Optional[int] = None,
    format: Optional[str] = None,
    no_clobber: bool = False,
    progress: Optional[Callable[[int, int], object]] = None,
    flatten: bool = False,
    quality: Optional[int] = None,
    subsampling: Optional[Literal["4:4:4", "4:2:2", "4:2:0", "4:4:0"]] = None,
    png_level: int = 6,
    tiff_compression: Literal["deflate", "lzw", "none", "jpeg"] = "deflate",
    depth: Optional[Literal[8]] = None,
    auto_orient: bool = True,
    max_memory: int = ...,
    threads: int = 1,
) -> Outcome: ...
