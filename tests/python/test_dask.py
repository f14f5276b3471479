"""windq7.dask and python3 -m windq7 against the engine as one call and
windfx as one process: a dask array in bands of any chunking equal to
windq7.apply on the whole, files filtered on a local cluster of processes
and on a real scheduler with worker processes on the loopback address equal
to windfx --out-dir, byte for byte, with its messages and exit codes."""

import contextlib
import os
import shutil
import socket
import subprocess
import sys
import time

import dask
import dask.array as da
import numpy as np
import pytest
from distributed import Client, LocalCluster
from PIL import Image

import windq7
import windq7.dask
from conftest import BUILD_DIR, SAMPLE, read_image, run, write_image


def noise(height, width, planes, seed):
    return np.random.default_rng(seed).integers(0, 256, (height, width, planes), dtype=np.uint8)


# (name, array, chunks, method, direction, state, rect)
ARRAYS = [
    ("one chunk", (300, 200, 3), (300, 200, 3), "wind", "left", 1, None),
    ("bands of one row", (40, 64, 3), (1, 64, 3), "blast", "right", 7, None),
    ("uneven rows and columns", (257, 190, 3), ((50, 7, 100, 100), (60, 60, 70), 3), "stagger", "left", 2**32 - 1,
     None),
    ("planes chunked too", (120, 96, 4), (33, 20, 1), "wind", "right", 12345, None),
    ("grey, two dimensions", (200, 150), (17, 40), "stagger", "right", 99, None),
    ("a rect over several bands", (200, 160, 3), (30, 50, 3), "blast", "left", 5, (25, 10, 170, 150)),
    ("a rect inside one band", (200, 160, 2), (100, 160, 2), "wind", "left", 3, (110, 0, 120, 160)),
    ("a rect of the last row", (64, 64, 1), (16, 16, 1), "stagger", "left", 1, (63, 0, 64, 64)),
]


@pytest.mark.parametrize("name,shape,chunks,method,direction,state,rect", ARRAYS, ids=[a[0] for a in ARRAYS])
def test_dask_apply_equals_one_call_on_the_whole(photograph, name, shape, chunks, method, direction, state, rect):
    if len(shape) == 3 and shape[2] == 3:
        image = np.ascontiguousarray(photograph[:shape[0], :shape[1]])
    else:
        image = noise(shape[0], shape[1], shape[2] if len(shape) == 3 else 1, len(name)).reshape(shape)
    array = da.from_array(image, chunks=chunks)
    lazy = windq7.dask.apply(array, method, direction, state=state, rect=rect)
    assert isinstance(lazy, da.Array) and lazy.shape == image.shape and lazy.dtype == np.uint8
    # Full-width bands of the input's rows.
    assert lazy.chunks[0] == array.chunks[0] and all(len(c) == 1 for c in lazy.chunks[1:])
    expected = windq7.apply(image, method, direction, state=state, rect=rect)
    with dask.config.set(scheduler="threads"):
        assert np.array_equal(lazy.compute(), expected)
    # A band alone is computed from its own state.
    last = lazy.blocks[-1].compute(scheduler="sync")
    assert np.array_equal(last, expected[-lazy.chunks[0][-1]:])


@pytest.mark.parametrize(
    "array,arguments,error,words",
    [(np.zeros((4, 4), np.uint8), {}, TypeError, "must be a dask array"),
     (da.zeros((4, 4), dtype=np.float32), {}, TypeError, "uint8"),
     (da.zeros(4, dtype=np.uint8), {}, ValueError, "shape"),
     (da.zeros((1, 32768), dtype=np.uint8), {}, ValueError, "32767"),
     (da.zeros((2, 2, 129), dtype=np.uint8), {}, ValueError, "planes"),
     (da.zeros((8, 8), dtype=np.uint8), {"method": "breeze"}, ValueError, "unknown method"),
     (da.zeros((8, 8), dtype=np.uint8), {"rect": (0, 0, 9, 8)}, ValueError, "outside"),
     (da.zeros((8, 8), dtype=np.uint8), {"state": -1}, ValueError, "state")])
def test_dask_apply_errors(array, arguments, error, words):
    call = {"method": "wind", "direction": "left", **arguments}
    with pytest.raises(error, match=words):
        windq7.dask.apply(array, call.pop("method"), call.pop("direction"), **call)


# ---- Files ------------------------------------------------------------------

@pytest.fixture(scope="module")
def batch(tmp_path_factory):
    """Inputs of every kind a batch meets: formats, planes, a file that is
    no image, one that does not exist, and an image whose name (so its
    output's) tells no format."""
    folder = tmp_path_factory.mktemp("inputs")
    photo = read_image(SAMPLE)
    rgba = np.concatenate([photo, 255 - photo[:, :, 1:2]], axis=2)
    write_image(folder / "photo.png", photo)
    write_image(folder / "alpha.png", rgba[:300, :200])
    write_image(folder / "grey.png", photo[:200, :300, 1:2])
    Image.fromarray(photo).save(folder / "photo.jpg", quality=90)
    Image.fromarray(photo[:256]).save(folder / "photo.tif")
    Image.fromarray(photo[100:300]).save(folder / "photo.ppm")
    Image.fromarray(rgba[:128]).save(folder / "alpha.webp", lossless=True)
    (folder / "text.png").write_text("not an image\n")
    Image.fromarray(photo[:50]).save(folder / "photo.image", format="PNG")
    names = ["photo.png", "alpha.png", "grey.png", "photo.jpg", "photo.tif", "photo.ppm", "alpha.webp", "text.png",
             "missing.png", "photo.image"]
    return [str(folder / name) for name in names]


def windfx_batch(inputs, out_dir, *options):
    """windfx's messages (the output folder named OUT) and exit status for
    the batch, and in `out_dir` the files it writes for each image run
    alone."""
    def windfx(*arguments):
        return subprocess.run([str(BUILD_DIR / "windfx"), *map(str, arguments), "--method", "stagger", "--direction",
                               "right", *options], capture_output=True, text=True)

    batch_dir = out_dir.parent / (out_dir.name + "-batch")
    if out_dir.exists():
        shutil.copytree(out_dir, batch_dir)
    result = windfx(*inputs, "--out-dir", batch_dir)
    for path in inputs:
        windfx(path, "--out-dir", out_dir, "--no-clobber")
    return result.returncode, messages_of(result, batch_dir, "windfx")


def messages_of(result, out_dir, program):
    """The lines a run said, the output folder named OUT and the program
    windq7."""
    return [line.replace(str(out_dir), "OUT").replace(f"{program}:", "windq7:", 1)
            for line in result.stderr.splitlines()]


def assert_same_files(folder, expected_folder):
    names = sorted(os.listdir(expected_folder))
    assert sorted(os.listdir(folder)) == names, "other files, or a temporary one left behind"
    for name in names:
        with open(os.path.join(folder, name), "rb") as got, open(os.path.join(expected_folder, name), "rb") as want:
            assert got.read() == want.read(), f"{name}: bytes differ from windfx's"


@pytest.fixture(scope="module")
def local_client():
    """A local cluster of two worker processes."""
    with LocalCluster(n_workers=2, threads_per_worker=1, processes=True, dashboard_address=":0") as cluster, \
            Client(cluster) as client:
        yield client


def test_filter_files_on_a_local_cluster_equals_windfx(tmp_path, batch, local_client):
    code, _ = windfx_batch(batch, tmp_path / "windfx", "--flatten", "--png-level", "3")
    assert code == 1
    done = []
    outcome = windq7.dask.filter_files(batch, tmp_path / "dask", "stagger", "right", client=local_client,
                                       flatten=True, png_level=3, progress=lambda *n: done.append(n))
    assert_same_files(tmp_path / "dask", tmp_path / "windfx")
    assert outcome.written == [str(tmp_path / "dask" / os.path.basename(p)) for p in batch[:7]]
    assert [path for path, _ in outcome.failed] == batch[7:]
    assert "is not a PNG" in outcome.failed[0][1] and "No such file" in outcome.failed[1][1]
    assert "cannot tell the format" in outcome.failed[2][1]
    assert all("\n" not in message for _, message in outcome.failed)
    assert sorted(done) == [(n, len(batch)) for n in range(1, len(batch) + 1)]


def test_filter_files_starts_its_own_cluster(tmp_path, batch):
    outcome = windq7.dask.filter_files(batch[:3], tmp_path / "made" / "here", "stagger", "right", workers=2)
    windfx_batch(batch[:3], tmp_path / "windfx")
    assert not outcome.failed and len(outcome.written) == 3
    assert_same_files(tmp_path / "made" / "here", tmp_path / "windfx")


def test_no_clobber_keeps_existing_outputs(tmp_path, batch, local_client):
    out = tmp_path / "out"
    out.mkdir()
    (out / "alpha.png").write_bytes(b"kept")
    outcome = windq7.dask.filter_files(batch[:2], out, "wind", "left", client=local_client, no_clobber=True)
    assert outcome.skipped == [str(out / "alpha.png")] and outcome.written == [str(out / "photo.png")]
    assert (out / "alpha.png").read_bytes() == b"kept"


@pytest.mark.parametrize(
    "paths,out_dir,options,error,words",
    [(["a/x.png", "b/x.png"], "out", {}, ValueError, "would both be written to"),
     (["x.png"], "file", {}, ValueError, "is not a folder"),
     (["folder/"], "out", {}, ValueError, "names no file"),
     (["x.png"], "out", {"quality": 0}, ValueError, "quality must be from 1 to 100"),
     (["x.png"], "out", {"subsampling": "4:1:1"}, ValueError, "unknown subsampling"),
     (["x.png"], "out", {"tiff_compression": "zip"}, ValueError, "unknown tiff_compression"),
     (["x.png"], "out", {"depth": 16}, ValueError, "depth"),
     (["x.png"], "out", {"png_level": 10}, ValueError, "png_level"),
     (["x.png"], "out", {"method": "breeze"}, ValueError, "unknown method")])
def test_filter_files_refuses_before_any_work(tmp_path, paths, out_dir, options, error, words):
    (tmp_path / "file").write_text("")
    call = {"method": "wind", **options}
    with pytest.raises(error, match=words):
        windq7.dask.filter_files([f"{tmp_path}/{p}" for p in paths], tmp_path / out_dir, call.pop("method"), "left",
                                 client=object(), **call)
    assert not (tmp_path / "out").exists()


# ---- A scheduler and workers of their own, on the loopback address ------------

def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def worker_environment():
    """The tests' own environment (a sanitizer run-time preloaded stays),
    with this build's package on the path."""
    return {**os.environ, "PYTHONPATH": str(BUILD_DIR / "python")}


@contextlib.contextmanager
def started(*command):
    """A process of its own group, ended (with its children) on the way out."""
    process = subprocess.Popen([sys.executable, "-m", "dask", *command], stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL, env=worker_environment(), start_new_session=True)
    try:
        yield process
    finally:
        with contextlib.suppress(ProcessLookupError):
            os.killpg(process.pid, 15)
        try:
            process.wait(timeout=30)
        except subprocess.TimeoutExpired:
            os.killpg(process.pid, 9)
            process.wait()


@pytest.fixture(scope="module")
def scheduler():
    """The address of a `dask scheduler` with two `dask worker` processes."""
    address = f"tcp://127.0.0.1:{free_port()}"
    port = address.rsplit(":", 1)[1]
    with started("scheduler", "--host", "127.0.0.1", "--port", port, "--no-dashboard"), \
            started("worker", address, "--host", "127.0.0.1", "--nworkers", "2", "--nthreads", "1",
                    "--no-dashboard"):
        deadline = time.monotonic() + 120
        while True:
            try:
                with Client(address, timeout=10) as client:
                    client.wait_for_workers(2, timeout=max(1, deadline - time.monotonic()))
                break
            except OSError:
                if time.monotonic() > deadline:
                    raise
                time.sleep(0.5)
        yield address


def windq7_command(*arguments, out_dir="OUT"):
    result = subprocess.run([sys.executable, "-m", "windq7", *map(str, arguments)], capture_output=True, text=True,
                            env=worker_environment())
    return result.returncode, messages_of(result, out_dir, "windq7")


def test_command_on_a_scheduler_gives_windfx_files_messages_and_status(tmp_path, batch, scheduler):
    code, messages = windfx_batch(batch, tmp_path / "windfx", "--quality", "80", "--tiff-compression", "lzw")
    got = windq7_command(*batch, "--out-dir", tmp_path / "dask", "--method", "stagger", "--direction", "right",
                         "--scheduler", scheduler, "--quality", "80", "--tiff-compression", "lzw",
                         out_dir=tmp_path / "dask")
    assert_same_files(tmp_path / "dask", tmp_path / "windfx")
    assert got == (code, messages)
    assert code == 1 and messages[-1] == "windq7: 10 images: 7 written, 0 skipped, 3 failed"


def test_command_no_clobber_and_quiet_as_windfx(tmp_path, batch, scheduler):
    for folder in ("windfx", "dask"):
        (tmp_path / folder).mkdir()
        (tmp_path / folder / "photo.png").write_bytes(b"kept")
    expected = windfx_batch(batch[:3], tmp_path / "windfx", "--no-clobber")
    got = windq7_command(*batch[:3], "--out-dir", tmp_path / "dask", "-m", "stagger", "-d", "right", "--scheduler",
                         scheduler, "--no-clobber", out_dir=tmp_path / "dask")
    assert got == expected
    assert got[0] == 0 and (tmp_path / "dask" / "photo.png").read_bytes() == b"kept"
    assert_same_files(tmp_path / "dask", tmp_path / "windfx")
    quiet = windq7_command(*batch[:2], "--out-dir", tmp_path / "quiet", "-m", "wind", "-d", "left", "--scheduler",
                           scheduler, "--quiet")
    assert quiet == (0, [])


def test_command_run_again_filters_again(tmp_path, batch, scheduler):
    # The same files again, their outputs gone meanwhile: written again, not
    # taken for the results the scheduler may still hold of the first run.
    for _ in range(3):
        shutil.rmtree(tmp_path / "out", ignore_errors=True)
        assert windq7_command(*batch[:7], "--out-dir", tmp_path / "out", "-m", "wind", "-d", "left", "--scheduler",
                              scheduler, "--quiet") == (0, [])
        assert sorted(os.listdir(tmp_path / "out")) == sorted(os.path.basename(path) for path in batch[:7])


def test_command_format_names_the_outputs_as_windfx(tmp_path, batch, scheduler):
    inputs = [batch[1], batch[8], batch[9]]  # alpha.png, missing.png, photo.image: photo.tif
    expected = windfx_batch(inputs, tmp_path / "windfx", "--format", "TIF")
    got = windq7_command(*inputs, "--out-dir", tmp_path / "dask", "-m", "stagger", "-d", "right", "--scheduler",
                         scheduler, "--format", "TIF", out_dir=tmp_path / "dask")
    assert got == expected
    assert_same_files(tmp_path / "dask", tmp_path / "windfx")
    assert sorted(os.listdir(tmp_path / "dask")) == ["alpha.tif", "photo.tif"] and got[0] == 1


def test_command_cancelled_lets_the_files_under_way_finish(tmp_path):
    # Ctrl-C at the terminal reaches the whole process group, the local
    # cluster's workers too: the files under way are finished, no other is
    # begun, nothing half-written is left, and the exit status is 130.
    photo = read_image(SAMPLE)
    inputs = []
    for i in range(16):
        inputs.append(tmp_path / f"in{i:02}.png")
        write_image(inputs[-1], np.tile(np.roll(photo, 37 * i, axis=1), (2, 3, 1)))
    out = tmp_path / "out"
    command = subprocess.Popen([sys.executable, "-m", "windq7", *map(str, inputs), "--out-dir", str(out), "-m",
                                "stagger", "-d", "left", "--workers", "2", "--quiet"], stderr=subprocess.PIPE,
                               text=True, env=worker_environment(), start_new_session=True)
    try:
        deadline = time.monotonic() + 120
        while not (out.exists() and any(not name.startswith(".") for name in os.listdir(out))):
            assert command.poll() is None and time.monotonic() < deadline, "no output appeared"
            time.sleep(0.02)
        os.killpg(command.pid, 2)
        _, messages = command.communicate(timeout=120)
    finally:
        # Only while the command is not reaped is its number its own group's.
        if command.returncode is None:
            os.killpg(command.pid, 9)
            command.wait()
    assert command.returncode == 130 and messages.splitlines() == ["windq7: cancelled"]
    names = os.listdir(out)
    assert all(not name.startswith(".") for name in names), f"left behind: {names}"
    assert 1 <= len(names) < len(inputs)
    for name in names:
        assert read_image(out / name).shape == (1024, 1536, 3)


@pytest.mark.parametrize(
    "arguments,words",
    [(["a.png", "-m", "wind", "-d", "left"], "needs IN... --out-dir DIR"),
     (["--out-dir", "o", "-m", "wind", "-d", "left"], "--out-dir needs at least one IN"),
     (["-", "--out-dir", "o", "-m", "wind", "-d", "left"], "stdin"),
     (["a.png", "--out-dir", "o", "-d", "left"], "needs --method"),
     (["a.png", "--out-dir", "o", "-m", "wind"], "needs --direction"),
     (["a.png", "--out-dir", "o", "-m", "breeze", "-d", "left"], "unknown method 'breeze'"),
     (["a.png", "--out-dir", "o", "-m", "wind", "-d", "left", "--scheduler", "tcp://x:1", "--workers", "2"],
      "--workers is for the local cluster"),
     (["a.png", "a.png", "--out-dir", "o", "-m", "wind", "-d", "left"], "would both be written"),
     (["a.png", "--out-dir", "o", "-m", "wind", "-d", "left", "--frobnicate"], "unrecognized arguments")])
def test_command_usage_errors(tmp_path, arguments, words):
    code, messages = windq7_command(*arguments)
    assert code == 2 and len(messages) == 1 and messages[0].startswith("windq7: ") and words in messages[0]


def test_command_help_and_version():
    result = subprocess.run([sys.executable, "-m", "windq7", "--help"], capture_output=True, text=True,
                            env=worker_environment())
    assert result.returncode == 0
    for words in ("--out-dir DIR", "--scheduler ADDRESS", "--workers N", "--no-clobber", "dask scheduler",
                  "dask worker", "Exit status"):
        assert words in result.stdout
    assert windq7_command("--version") == (0, [])
