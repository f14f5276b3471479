"""Builds the Python package windq7 into a wheel with CMake, for `pip install .`.

A build backend (PEP 517) of the project's own, so that the package builds
with nothing but the standard library, CMake and a compiler: no package
index need be reached (pip's isolated build environment stays empty), and
the extension is built for the Python that runs pip, whichever it is, a
virtual environment's included.

The project is configured without its tests, benchmarks and GIMP plug-in,
and only the package's targets are built, with WINDQ7_PYTHON_WHEEL on: the
package folder then holds the extension, the pure-Python files and the two
libraries the extension loads (the engine's and the platform layer's).  The
wheel is that folder and its metadata.

Settings (pip --config-settings KEY=VALUE):
  build-dir   a folder to build in and keep, so that another build only
              makes what changed (default: a temporary folder)
"""

import base64
import hashlib
import os
import pathlib
import re
import shutil
import subprocess
import sys
import sysconfig
import tempfile
import zipfile

SOURCE = pathlib.Path(__file__).resolve().parents[1]

NAME = "windq7"
SUMMARY = "The Wind filter (Wind, Blast, Stagger) and its exact fixed-point library, over numpy and PIL images"
REQUIRES_PYTHON = ">=3.9"
REQUIRES = ["numpy"]


def _version():
    """The project's version, from its top CMakeLists.txt."""
    text = (SOURCE / "CMakeLists.txt").read_text()
    found = re.search(r"project\(\s*WINDQ7\s+VERSION\s+([0-9.]+)", text)
    if not found:
        raise RuntimeError("the project's version is not in CMakeLists.txt")
    return found.group(1)


def _tag():
    """The wheel's tag: this interpreter, its ABI and its platform."""
    implementation = {"cpython": "cp", "pypy": "pp"}.get(sys.implementation.name, sys.implementation.name)
    python = f"{implementation}{sys.version_info[0]}{sys.version_info[1]}"
    soabi = sysconfig.get_config_var("SOABI") or ""
    found = re.match(r"cpython-(\d+)(\w*)", soabi)
    abi = f"cp{found.group(1)}{found.group(2)}" if found else soabi.replace("-", "_").replace(".", "_") or "none"
    platform = re.sub(r"[-.]", "_", sysconfig.get_platform())
    return f"{python}-{abi}-{platform}"


def _build(folder):
    """Configures and builds the package in `folder`; its package folder."""
    generator = ["-G", "Ninja"] if shutil.which("ninja") and not (folder / "CMakeCache.txt").exists() else []
    subprocess.run(["cmake", "-S", str(SOURCE), "-B", str(folder), *generator, "-DCMAKE_BUILD_TYPE=Release",
                    f"-DPython3_EXECUTABLE={sys.executable}", "-DWINDQ7_PYTHON_WHEEL=ON",
                    "-DWINDQ7_BUILD_TESTS=OFF", "-DWINDQ7_BUILD_BENCH=OFF", "-DWINDQ7_BUILD_GIMP=OFF"],
                   check=True, stdout=sys.stderr)
    subprocess.run(["cmake", "--build", str(folder), "--target", "windq7_python", "--parallel",
                    str(os.cpu_count() or 1)], check=True, stdout=sys.stderr)
    return folder / "python" / NAME


def _record_line(path, data):
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
    return f"{path},sha256={digest},{len(data)}"


def _write_wheel(package, wheel_directory):
    version = _version()
    tag = _tag()
    dist_info = f"{NAME}-{version}.dist-info"
    wheel_path = pathlib.Path(wheel_directory) / f"{NAME}-{version}-{tag}.whl"
    metadata = "".join([
        "Metadata-Version: 2.1\n", f"Name: {NAME}\n", f"Version: {version}\n", f"Summary: {SUMMARY}\n",
        f"Requires-Python: {REQUIRES_PYTHON}\n", *(f"Requires-Dist: {name}\n" for name in REQUIRES)])
    wheel = f"Wheel-Version: 1.0\nGenerator: {NAME} build_backend\nRoot-Is-Purelib: false\nTag: {tag}\n"
    records = []
    with zipfile.ZipFile(wheel_path, "w", zipfile.ZIP_DEFLATED) as archive:
        def add(name, data, mode=0o644):
            info = zipfile.ZipInfo(name, date_time=(2020, 1, 1, 0, 0, 0))
            info.external_attr = (0o100000 | mode) << 16
            info.compress_type = zipfile.ZIP_DEFLATED
            archive.writestr(info, data)
            records.append(_record_line(name, data))

        for file in sorted(package.iterdir()):
            if file.is_file():
                add(f"{NAME}/{file.name}", file.read_bytes(), 0o755 if os.access(file, os.X_OK) else 0o644)
        add(f"{dist_info}/METADATA", metadata.encode())
        add(f"{dist_info}/WHEEL", wheel.encode())
        add(f"{dist_info}/top_level.txt", f"{NAME}\n".encode())
        record = "\n".join(records + [f"{dist_info}/RECORD,,"]) + "\n"
        archive.writestr(f"{dist_info}/RECORD", record)
    return wheel_path.name


def get_requires_for_build_wheel(config_settings=None):
    return []


def build_wheel(wheel_directory, config_settings=None, metadata_directory=None):
    folder = (config_settings or {}).get("build-dir")
    if folder:
        folder = pathlib.Path(folder).resolve()
        folder.mkdir(parents=True, exist_ok=True)
        return _write_wheel(_build(folder), wheel_directory)
    with tempfile.TemporaryDirectory(prefix="windq7-build-") as temporary:
        return _write_wheel(_build(pathlib.Path(temporary)), wheel_directory)
