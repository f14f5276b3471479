"""python3 -m windq7: windfx's batch over a Dask cluster.

Each IN is filtered on a worker into DIR under its own file name, as
`windfx IN... --out-dir DIR` does, with windfx's messages (one line each,
prefixed "windq7:"), exit codes (0 all written, 1 any failed, 2 bad usage,
130 cancelled) and --no-clobber; a progress bar over the files while stderr
is a terminal.
"""

import argparse
import logging
import os
import signal
import sys

PROGRAM = "windq7"

DESCRIPTION = """\
Filters each image IN into DIR under its own file name on the workers of a
Dask cluster: the pixels, format and metadata windfx gives each image alone
(generator state 1).  The workers read and write the files themselves, so
they must see the same paths (a shared folder) and have windq7 installed.
Without --scheduler a local cluster of worker processes runs for the call."""

EPILOG = """\
Formats by extension, as windfx has them (windfx --help).  A failed image is
reported and the others go on; an output appears only once it is complete.
Exit status: 0 every image written (or kept), 1 an image failed, 2 bad usage,
130 cancelled (Ctrl-C).

A cluster of several machines: start `dask scheduler` on one, `dask worker
tcp://HOST:8786` on each machine (with windq7 installed and the files at the
same paths), then: python3 -m windq7 IN... --out-dir DIR -m wind -d left
--scheduler tcp://HOST:8786"""


def say(message):
    sys.stderr.write(f"{PROGRAM}: {message}\n")


class Parser(argparse.ArgumentParser):
    """Bad usage is one line and exit status 2, as windfx has it."""

    def error(self, message):
        say(f"{message} (see --help)")
        sys.exit(2)


def parser():
    p = Parser(prog=f"python3 -m {PROGRAM}", description=DESCRIPTION, epilog=EPILOG,
               usage="%(prog)s IN... --out-dir DIR --method M --direction D [OPTIONS]",
               formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("inputs", nargs="*", metavar="IN", help=argparse.SUPPRESS)
    p.add_argument("-V", "--version", action="store_true", help="print the version and exit")
    p.add_argument("-m", "--method", help="wind, blast or stagger")
    p.add_argument("-d", "--direction", help="left or right")
    p.add_argument("--out-dir", metavar="DIR", help="the folder for the outputs (made when missing)")
    p.add_argument("--scheduler", metavar="ADDRESS",
                   help="the Dask scheduler to use (tcp://HOST:PORT); default: a local cluster")
    p.add_argument("--workers", metavar="N", type=int,
                   help="worker processes of the local cluster (default one per processor)")
    p.add_argument("--format", metavar="F",
                   help="the outputs' format, their names taking it as extension: png, jpeg, jpg, tiff, tif, webp, "
                        "ppm, pgm, pnm")
    p.add_argument("-n", "--no-clobber", action="store_true", help="never replace an existing output")
    p.add_argument("-q", "--quiet", action="store_true", help="no progress bar and no closing summary")
    p.add_argument("--flatten", action="store_true",
                   help="composite alpha over white for formats without it (JPEG, PPM, PGM)")
    p.add_argument("--quality", metavar="Q", type=int, help="JPEG quality 1-100 (default 92); makes WebP lossy")
    p.add_argument("--subsampling", metavar="S", help="JPEG chroma: 4:4:4, 4:2:2, 4:2:0, 4:4:0")
    p.add_argument("--png-level", metavar="N", type=int, default=6, help="zlib level for PNG, 0-9 (default 6)")
    p.add_argument("--tiff-compression", metavar="C", default="deflate",
                   help="deflate (default), lzw, none or jpeg")
    p.add_argument("--depth", metavar="8", type=int, help="8: read 16-bit images reduced to 8 bits without a warning")
    p.add_argument("--no-auto-orient", action="store_true", help="filter the rows as stored, ignoring EXIF")
    p.add_argument("--max-memory", metavar="MB", type=int, default=1024,
                   help="what a reader may hold at once, in MB (default 1024)")
    p.add_argument("-j", "--threads", metavar="N", type=int, default=1,
                   help="engine threads per image on a worker (default 1; 0 for all)")
    return p


class ProgressBar:
    """The files done, on one line of stderr, while it is a terminal."""

    def __init__(self, enabled):
        self.enabled = enabled and sys.stderr.isatty()
        self.drawn = False

    def __call__(self, done, total):
        if not self.enabled:
            return
        width = 30
        filled = width * done // max(total, 1)
        sys.stderr.write(f"\r{PROGRAM}: [{'#' * filled}{'.' * (width - filled)}] {done}/{total} files\x1b[K")
        sys.stderr.flush()
        self.drawn = True

    def clear(self):
        if self.drawn:
            sys.stderr.write("\r\x1b[K")
            sys.stderr.flush()
            self.drawn = False


def main(argv=None):
    options = parser().parse_args(argv)
    if options.version:
        from . import __version__
        print(f"{PROGRAM} {__version__}")
        return 0
    usage = None
    if not options.out_dir:
        usage = "needs IN... --out-dir DIR"
    elif not options.inputs:
        usage = "--out-dir needs at least one IN"
    elif "-" in options.inputs:
        usage = "--out-dir cannot name an output after stdin ('-')"
    elif not options.method:
        usage = "needs --method wind|blast|stagger"
    elif not options.direction:
        usage = "needs --direction left|right"
    elif options.scheduler and options.workers is not None:
        usage = "--workers is for the local cluster; with --scheduler the cluster's own workers run"
    if usage:
        say(usage)
        return 2

    # A terminal's hang-up and a polite kill end the run as Ctrl-C does.
    def interrupt(number, frame):
        raise KeyboardInterrupt
    for name in ("SIGTERM", "SIGHUP"):
        signal.signal(getattr(signal, name), interrupt)
    # Dask's own logging would interleave with the messages.  Its event
    # loop's too: a worker slow to stop on a loaded machine leaves a timed-out
    # future behind, which asyncio reports at exit although every file is done.
    logging.getLogger("distributed").setLevel(logging.ERROR)
    logging.getLogger("asyncio").setLevel(logging.CRITICAL)
    from . import dask as windq7_dask

    progress = ProgressBar(not options.quiet)
    client = None
    try:
        if options.scheduler:
            from distributed import Client
            try:
                client = Client(options.scheduler, timeout=30)
            except (OSError, TimeoutError) as error:
                say(f"cannot reach the scheduler at {options.scheduler}: {error}".splitlines()[0])
                return 1
        outcome = windq7_dask.filter_files(
            options.inputs, options.out_dir, options.method, options.direction, client=client,
            workers=options.workers, format=options.format and options.format.lower(), no_clobber=options.no_clobber, progress=progress, flatten=options.flatten,
            quality=options.quality, subsampling=options.subsampling, png_level=options.png_level,
            tiff_compression=options.tiff_compression, depth=options.depth,
            auto_orient=not options.no_auto_orient, max_memory=options.max_memory << 20, threads=options.threads)
    except (ValueError, TypeError) as error:
        progress.clear()
        say(str(error))
        return 2
    except KeyboardInterrupt:
        progress.clear()
        say("cancelled")
        return 130
    finally:
        if client is not None:
            client.close()
    progress.clear()

    batch = len(options.inputs) > 1
    failed = dict(outcome.failed)
    for path in options.inputs:
        out = windq7_dask.output_path(path, options.out_dir, options.format and options.format.lower())
        for warning in (said for warned, said in outcome.warnings if warned == path):
            say(f"warning: {warning}")
        if out in outcome.skipped:
            message = f"'{out}' exists; not replaced (--no-clobber)"
            say(f"{path}: {message}" if batch else message)
        elif path in failed:
            # As windfx says it: the input named once, by the message itself when it quotes it.
            message = failed[path]
            say(f"{path}: {message}" if batch and f"'{path}'" not in message else message)
    if batch and not options.quiet:
        total = len(outcome.written) + len(outcome.skipped) + len(outcome.failed)
        say(f"{total} images: {len(outcome.written)} written, {len(outcome.skipped)} skipped, "
            f"{len(outcome.failed)} failed")
    return 1 if outcome.failed else 0


if __name__ == "__main__":
    sys.exit(main())
