#!/usr/bin/python3
"""The filter over a Dask cluster on one machine, against one process.

    bench/python/dask_bench.py [BUILD_DIR]      (default: build)
    RUNS=N       timed runs of each case, the best one kept (default 3)
    WORKERS=N    worker processes of the cluster (default 8)

Cases, each timed from start to end (the cluster's outputs of every run
compared with windfx's for each file alone):
  files, one process    24 photographs (1.5 MP PNG) through one windfx
                        --threads 1 held to one processor, one after the other
  files, local cluster  python3 -m windq7 --workers N: the cluster started,
                        used and stopped by the command
  files, running cluster  the same on a scheduler and N worker processes
                        started beforehand (--scheduler)
  cluster start-up      a local cluster of N processes started and stopped
  array, engine threads windq7.apply on a 12.6 MP array, every processor
  array, on the cluster windq7.dask.apply of the same array on the running
                        cluster: the pixels go to the workers and back
The photographs are the sample tiled with a different offset each, so they
hold its texture and no two are alike.  Needs Debian's python3-dask,
python3-distributed and python3-pil, and util-linux's taskset.
"""

import os
import pathlib
import shutil
import socket
import subprocess
import sys
import tempfile
import time

ROOT = pathlib.Path(__file__).resolve().parents[2]
BUILD = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ROOT / "build").resolve()
sys.path.insert(0, str(BUILD / "python"))

import numpy as np  # noqa: E402
from PIL import Image  # noqa: E402

import windq7  # noqa: E402
import windq7.dask  # noqa: E402

RUNS = int(os.environ.get("RUNS", "3"))
WORKERS = int(os.environ.get("WORKERS", "8"))
PHOTOGRAPHS = 24
SIZE = (1000, 1500)  # rows, columns: 1.5 megapixels


def tiled(height, width, offset):
    sample = np.asarray(Image.open(ROOT / "samples" / "astronaut.png").convert("RGB"))
    rows = np.arange(height)[:, None] + offset * 37
    columns = np.arange(width)[None, :] + offset * 91
    # Every other tile mirrored, so that the seams do not show as edges.
    y, x = rows % 1024, columns % 1024
    y = np.where(y < 512, y, 1023 - y)
    x = np.where(x < 512, x, 1023 - x)
    return sample[y, x]


def best(run, check=None):
    times = []
    for _ in range(RUNS):
        start = time.perf_counter()
        result = run()
        times.append(time.perf_counter() - start)
        if check:
            check(result)
    return min(times)


def same_files(folder, expected):
    names = sorted(os.listdir(expected))
    assert sorted(os.listdir(folder)) == names, (folder, sorted(set(os.listdir(folder)) ^ set(names)))
    for name in names:
        assert (folder / name).read_bytes() == (expected / name).read_bytes(), name


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def main():
    work = pathlib.Path(tempfile.mkdtemp(prefix="windq7-dask-bench-"))
    env = {**os.environ, "PYTHONPATH": str(BUILD / "python")}
    processes = []
    try:
        inputs = []
        for i in range(PHOTOGRAPHS):
            path = work / f"photo{i:02}.png"
            Image.fromarray(tiled(*SIZE, i)).save(path)
            inputs.append(str(path))
        def each_alone(out):
            # A windfx run per file: each image from state 1, as on the
            # cluster, whatever a batch's own sequence does.
            for path in inputs:
                subprocess.run([str(BUILD / "windfx"), path, "--out-dir", str(out), "-m", "wind", "-d", "right",
                                "--quiet"], check=True)
            return out

        def one_process():
            # One process, one processor, the files one after the other.
            out = work / "one"
            shutil.rmtree(out, ignore_errors=True)
            subprocess.run(["taskset", "-c", "0", str(BUILD / "windfx"), *inputs, "--out-dir", str(out), "-m",
                            "wind", "-d", "right", "--threads", "1", "--quiet"], check=True)
            return out

        reference = each_alone(work / "reference")

        def command(*options):
            def run():
                out = work / "cluster"
                shutil.rmtree(out, ignore_errors=True)
                subprocess.run([sys.executable, "-m", "windq7", *inputs, "--out-dir", str(out), "-m", "wind", "-d",
                                "right", "--quiet", *options], check=True, env=env)
                return out
            return run

        check = lambda out: same_files(out, reference)  # noqa: E731
        one = best(one_process)
        local = best(command("--workers", str(WORKERS)), check)

        address = f"tcp://127.0.0.1:{free_port()}"
        quiet = dict(stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env, start_new_session=True)
        processes.append(subprocess.Popen([sys.executable, "-m", "dask", "scheduler", "--host", "127.0.0.1", "--port",
                                           address.rsplit(":", 1)[1], "--no-dashboard"], **quiet))
        processes.append(subprocess.Popen([sys.executable, "-m", "dask", "worker", address, "--host", "127.0.0.1",
                                           "--nworkers", str(WORKERS), "--nthreads", "1", "--no-dashboard"], **quiet))
        from distributed import Client, LocalCluster
        deadline = time.monotonic() + 120
        while True:
            try:
                client = Client(address, timeout=10)
                break
            except OSError:
                if time.monotonic() > deadline:
                    raise
                time.sleep(0.5)
        client.wait_for_workers(WORKERS, timeout=120)
        running = best(command("--scheduler", address), check)

        start = best(lambda: LocalCluster(n_workers=WORKERS, threads_per_worker=1, processes=True,
                                          dashboard_address=":0").close())

        import dask.array as da
        image = tiled(3000, 4200, 3)
        expected = windq7.apply(image, "wind", "right")
        engine = best(lambda: windq7.apply(image, "wind", "right"))
        engine_one = best(lambda: windq7.apply(image, "wind", "right", threads=1))
        array = da.from_array(image, chunks=(3000 // WORKERS + 1, 4200, 3))

        def on_cluster():
            return client.compute(windq7.dask.apply(array, "wind", "right")).result()
        cluster_array = best(on_cluster, lambda result: np.array_equal(result, expected) or sys.exit("differs"))
        client.close()

        megapixels = image.shape[0] * image.shape[1] / 1e6
        print(f"| case | seconds | against one process |")
        print(f"|:---|---:|---:|")
        print(f"| 24 photographs, one process on one processor (windfx --threads 1) | {one:.2f} | 1.0x |")
        print(f"| 24 photographs, local cluster of {WORKERS} processes, started by the command | {local:.2f} | "
              f"{one / local:.1f}x |")
        print(f"| 24 photographs, running cluster of {WORKERS} processes | {running:.2f} | {one / running:.1f}x |")
        print(f"| local cluster of {WORKERS} processes started and stopped | {start:.2f} | |")
        print()
        print(f"| {megapixels:.1f} MP array | seconds | MP/s |")
        print(f"|:---|---:|---:|")
        print(f"| windq7.apply, one thread | {engine_one:.3f} | {megapixels / engine_one:.0f} |")
        print(f"| windq7.apply, every processor | {engine:.3f} | {megapixels / engine:.0f} |")
        print(f"| windq7.dask.apply on the running cluster ({WORKERS} bands) | {cluster_array:.3f} | "
              f"{megapixels / cluster_array:.0f} |")
    finally:
        for process in reversed(processes):
            try:
                os.killpg(process.pid, 15)
                process.wait(timeout=30)
            except (ProcessLookupError, subprocess.TimeoutExpired):
                pass
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
