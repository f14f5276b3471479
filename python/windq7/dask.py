"""The Wind filter over Dask: one large array in bands, or many files on a cluster.

Every row of a run is a pure function of its pixels and the generator state
before it, and that state is known in advance (``windq7.advance_state``), so
the work splits without changing a byte:

``apply(array, method, direction, *, state=1, rect=None)``
    a lazy dask array equal, byte for byte, to ``windq7.apply`` on the whole
    array: the array is rechunked into full-width bands of rows, and each
    band is filtered from the state its first row has.

``filter_files(paths, out_dir, method, direction, *, client=None, ...)``
    each file filtered on a worker into ``out_dir`` under its own name, as
    ``windfx --out-dir`` does (each image standing alone, from state 1),
    read and written by the worker itself, so only names travel.  The
    workers must see the same files (a shared folder), and have windq7
    installed.  ``python3 -m windq7`` is the same from the shell.

Needs Dask (``dask.array``; ``distributed`` for filter_files): Debian's
python3-dask and python3-distributed.
"""

import os
import sys
import uuid
from typing import NamedTuple

import numpy as np

try:
    import dask.array as da
except ImportError:
    raise ImportError(f"windq7.dask needs Dask, which this Python ({sys.executable}) lacks "
                      "(Debian: apt-get install python3-dask python3-distributed)") from None

from . import _windq7
from . import _bounded, _choice, _dimensions, _rectangle, METHODS, DIRECTIONS
from . import apply as _apply
from . import advance_state

__all__ = ["apply", "filter_files", "Outcome", "output_path"]


def apply(array, method, direction, *, state=1, rect=None):
    """Applies the Wind filter to a dask array; returns a lazy dask array.

    array      a dask array of dtype uint8 and shape (H, W) or (H, W, P),
               chunked any way; H and W at most 32767, P from 1 to 128.
    method, direction, state, rect
               as for windq7.apply.

    The result equals windq7.apply(array.compute(), ...) byte for byte.  Its
    chunks are bands of whole rows (all columns and planes; the input's row
    chunks), each filtered from the generator state before its first row,
    windq7.advance_state(state, width, rows above it in rect), so the bands
    are computed independently, in any order, on any worker.  A band runs the
    engine on one thread (the bands are the parallel work); an array of one
    band uses every processor.  The state the whole run leaves is
    advance_state(state, W, H) over the rect (or the array).
    """
    if not isinstance(array, da.Array):
        raise TypeError(f"array must be a dask array, not {type(array).__name__} (windq7.apply takes numpy arrays)")
    if array.dtype != np.uint8:
        raise TypeError(f"array must be of dtype uint8, not {array.dtype}; convert it first, e.g. with "
                        f"array.astype(np.uint8) on values from 0 to 255")
    if any(np.isnan(size) for size in array.shape):
        raise ValueError("array must have a known shape (call compute_chunk_sizes() first)")
    height, width, _ = _dimensions(array.shape, "array")
    method = _choice(method, METHODS, "method")
    direction = _choice(direction, DIRECTIONS, "direction")
    state = _bounded(state, 0, 0xFFFFFFFF, "state")
    top, left, bottom, right = _rectangle(rect, height, width)

    bands = array.rechunk({axis: -1 for axis in range(1, array.ndim)})
    threads = 0 if bands.numblocks[0] == 1 else 1

    def band(block, block_info=None):
        first = block_info[0]["array-location"][0][0]
        # The band's rows inside the rectangle, in the band's own rows.
        start, stop = max(top, first), min(bottom, first + block.shape[0])
        if start >= stop:
            return block
        band_state = advance_state(state, right - left, start - top)
        return _apply(block, method, direction, state=band_state, threads=threads,
                      rect=(start - first, left, stop - first, right))

    return bands.map_blocks(band, dtype=np.uint8, meta=np.empty((0,) * array.ndim, np.uint8))


# ---- Files on a cluster ----------------------------------------------------

# The encoders' settings, as windfx's options name them.
_TIFF_COMPRESSIONS = ("deflate", "lzw", "none", "jpeg")
_SUBSAMPLINGS = {"4:4:4": (1, 1), "4:2:2": (2, 1), "4:2:0": (2, 2), "4:4:0": (1, 2)}


class Outcome(NamedTuple):
    """What filter_files did, in the order of the paths given: the outputs
    written, (input, one-line error) for the inputs that failed, the outputs
    kept (no_clobber), and (input, warning) for what the readers and
    writers noticed."""
    written: list
    failed: list
    skipped: list
    warnings: list


_FORMATS = _windq7.FORMATS


def output_path(path, out_dir, format=None):
    """Where filter_files writes the output of `path`: out_dir and the
    input's own file name, with `format` (png, jpeg, ...) as its extension
    when given."""
    name = os.path.basename(os.fspath(path))
    if format is not None:
        stem, dot, _ = name.rpartition(".")
        name = f"{stem if dot and stem else name}.{format}"
    return os.path.join(os.fspath(out_dir), name)


def _settings(flatten, quality, subsampling, png_level, tiff_compression, depth, auto_orient, max_memory, threads):
    """The writer's and reader's settings, checked, as filter_file takes them."""
    if quality is not None:
        quality = _bounded(quality, 1, 100, "quality")
    if subsampling is not None and subsampling not in _SUBSAMPLINGS:
        raise ValueError(f"unknown subsampling {subsampling!r} (use {', '.join(_SUBSAMPLINGS)})")
    if tiff_compression not in _TIFF_COMPRESSIONS:
        raise ValueError(f"unknown tiff_compression {tiff_compression!r} (use {', '.join(_TIFF_COMPRESSIONS)})")
    if depth not in (None, 8):
        raise ValueError(f"depth must be None or 8, not {depth!r}")
    across, down = _SUBSAMPLINGS.get(subsampling, (0, 0))
    return dict(flatten=bool(flatten), quality=quality or 0, subsampling_across=across, subsampling_down=down,
                png_level=_bounded(png_level, 0, 9, "png_level"),
                tiff_compression=_TIFF_COMPRESSIONS.index(tiff_compression), depth8=depth == 8,
                auto_orient=bool(auto_orient), max_memory=_bounded(max_memory, 1 << 20, 1 << 40, "max_memory"),
                threads=_bounded(threads, 0, _windq7.MAX_THREADS, "threads"))


def _filter_on_worker(in_path, out_path, method, direction, no_clobber, settings):
    """Runs on a worker: one file, from state 1; (done, error, warnings)."""
    folder = os.path.dirname(out_path)
    if folder:
        try:
            os.makedirs(folder, exist_ok=True)
        except OSError as error:
            return False, f"cannot make the folder '{folder}': {error.strerror}", []
    done, error, warnings = _windq7.filter_file(in_path, out_path, method, direction, 1, no_clobber=no_clobber,
                                                **settings)
    return done, error, list(warnings)


def _plan(paths, out_dir, format, no_clobber):
    """The jobs (input, output), the outputs kept, checked before any work:
    ValueError when two inputs would be written to one file, or out_dir is
    no folder."""
    if format is not None and format not in _FORMATS:
        raise ValueError(f"unknown format {format!r} (use {', '.join(_FORMATS)})")
    if isinstance(paths, (str, bytes, os.PathLike)):
        paths = [paths]
    paths = [os.fspath(path) for path in paths]
    out_dir = os.fspath(out_dir)
    if os.path.exists(out_dir) and not os.path.isdir(out_dir):
        raise ValueError(f"out_dir '{out_dir}' is not a folder")
    taken = {}
    jobs = []
    for path in paths:
        if not os.path.basename(path):
            raise ValueError(f"'{path}' names no file")
        out = output_path(path, out_dir, format)
        if out in taken:
            raise ValueError(f"'{taken[out]}' and '{path}' would both be written to '{out}'")
        taken[out] = path
        jobs.append((path, out))
    skipped = [out for _, out in jobs if no_clobber and os.path.lexists(out)]
    return jobs, skipped


def filter_files(paths, out_dir, method, direction, *, client=None, workers=None, format=None, no_clobber=False,
                 progress=None, flatten=False, quality=None, subsampling=None, png_level=6, tiff_compression="deflate", depth=None,
                 auto_orient=True, max_memory=1 << 30, threads=1):
    """Filters image files on the workers of a Dask cluster into out_dir.

    paths      the input files (names the workers can open).
    out_dir    the folder for the outputs, each under its input's own file
               name (the format its extension tells), made when missing.
    method, direction
               as for windq7.apply.
    client     a distributed.Client of the cluster to use; None starts a
               local cluster of worker processes for the call (`workers`
               of them, default one per processor, at most one per file).
    format     png, jpeg, jpg, tiff, tif, webp, ppm, pgm or pnm: the outputs'
               format, their names taking it as their extension.
    no_clobber keep an output that exists already (it is skipped).
    progress   called as progress(done, total) on this side as each file
               ends.

    The encoders' and reader's settings, as windfx's options of those names:
    flatten           composite alpha over white for JPEG, PPM and PGM
    quality           1 to 100, for JPEG (default 92), and makes WebP lossy
    subsampling       JPEG's '4:4:4', '4:2:2', '4:2:0' or '4:4:0' (default:
                      the input's, else 4:2:0)
    png_level         zlib's level, 0 to 9 (default 6)
    tiff_compression  'deflate' (default), 'lzw', 'none' or 'jpeg'
    depth             8: read 16-bit inputs reduced to 8 bits without a warning
                      (default: reduced, with a warning)
    auto_orient       turn photographs upright by their EXIF (default True)
    max_memory        bytes a reader may hold at once (default 1 GiB)
    threads           the engine's threads per file (default 1: the files
                      are the parallel work; 0 for every processor)

    Each file is read, filtered from generator state 1 and written on a
    worker, with the pixels, format and metadata windfx gives it; an output
    appears only once it is complete.  A file that fails is reported and
    the others go on.  Returns an Outcome: the outputs written, the
    (input, one-line error) pairs that failed, the outputs kept, and the
    warnings.  Raises ValueError before any work for two inputs with one
    output name, an out_dir that is no folder or a bad setting.
    """
    method = _choice(method, METHODS, "method")
    direction = _choice(direction, DIRECTIONS, "direction")
    settings = _settings(flatten, quality, subsampling, png_level, tiff_compression, depth, auto_orient, max_memory,
                         threads)
    jobs, skipped = _plan(paths, out_dir, format, no_clobber)
    to_do = [(path, out) for path, out in jobs if out not in skipped]

    own_cluster = None
    if client is None and to_do:
        from distributed import Client
        count = _bounded(workers, 1, 1024, "workers") if workers is not None else (os.cpu_count() or 1)
        own_cluster = _local_cluster(min(count, len(to_do)))
        client = Client(own_cluster)
    try:
        results = _run(client, to_do, method, direction, no_clobber, settings, progress, len(jobs) - len(to_do),
                       len(jobs)) if to_do else {}
    finally:
        if own_cluster is not None:
            client.close()
            own_cluster.close()

    written, failed, warnings = [], [], []
    for path, out in jobs:
        if out not in results:
            continue
        done, error, said = results[out]
        warnings.extend((path, warning) for warning in said)
        if done:
            written.append(out)
        else:
            failed.append((path, error))
    return Outcome(written, failed, skipped, warnings)


def _local_cluster(workers):
    """A local cluster of worker processes that a Ctrl-C at the terminal
    leaves alone: they start with SIGINT ignored, so that this side stops
    the work, letting the files under way finish, rather than each worker
    dying halfway through one."""
    import signal
    import threading
    from distributed import LocalCluster
    if threading.current_thread() is not threading.main_thread():
        return LocalCluster(n_workers=workers, threads_per_worker=1, processes=True, dashboard_address=":0")
    handler = signal.signal(signal.SIGINT, signal.SIG_IGN)
    try:
        return LocalCluster(n_workers=workers, threads_per_worker=1, processes=True, dashboard_address=":0")
    finally:
        signal.signal(signal.SIGINT, handler)


def _run(client, jobs, method, direction, no_clobber, settings, progress, done, total):
    """Runs the jobs on the cluster and gathers what each did, by output
    path.  No more jobs are handed out than the workers have threads, so
    each one given is being worked on: on KeyboardInterrupt no more are
    given, and those under way are waited for (a second one stops the wait),
    so that no worker is stopped halfway through a file."""
    import asyncio
    from distributed import wait
    waiting = list(reversed(jobs))
    running = {}
    results = {}
    slots = max(1, sum(client.nthreads().values()))

    def collect():
        # A short wait, so that a signal is seen between two.
        try:
            finished = wait(list(running), timeout=0.25, return_when="FIRST_COMPLETED").done
        except (TimeoutError, asyncio.TimeoutError):
            return
        nonlocal done
        for future in finished:
            out = running.pop(future)
            try:
                results[out] = future.result()
            except Exception as error:  # the worker died or could not run the task
                results[out] = (False, f"the worker failed: {type(error).__name__}: {error}".splitlines()[0], [])
            done += 1
            if progress is not None:
                progress(done, total)

    try:
        while waiting or running:
            while waiting and len(running) < slots:
                path, out = waiting.pop()
                # A key of its own for every call: the cluster would hand a
                # later call with the same files the results of an earlier one
                # still held.
                future = client.submit(_filter_on_worker, path, out, method, direction, no_clobber, settings,
                                       key=f"windq7-{os.path.basename(path)}-{uuid.uuid4().hex}")
                running[future] = out
            collect()
    except KeyboardInterrupt:
        try:
            while running:
                collect()
        except BaseException:
            client.cancel(list(running))
        raise
    except BaseException:
        client.cancel(list(running))
        raise
    return results
