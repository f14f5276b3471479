"""The package as cmake --install and pip install leave it: importable from
where it was put, with the libraries it needs found from there."""

import hashlib
import os
import pathlib
import shutil
import subprocess
import sys
import venv

import numpy as np
import pytest

import windq7
from conftest import BUILD_DIR, SOURCE_DIR

CHECK = """
import numpy as np, sys, windq7
assert windq7.__file__.startswith(sys.argv[1]), windq7.__file__
image = np.arange(30 * 40 * 3, dtype=np.uint32).reshape(30, 40, 3).astype(np.uint8)
filtered = windq7.apply(image, 'wind', 'left', state=3)
state = windq7.advance_state(3, 40, 30)
sys.stdout.write('%s %d %d' % (filtered.tobytes().hex(), state, windq7.fixmath.fixatan2(3 << 16, 4 << 16, path='16')))
"""


def test_installed_package_works(tmp_path):
    cmake, folder = os.environ.get("WINDQ7_CMAKE"), os.environ.get("WINDQ7_INSTALL_PYTHONDIR")
    if not cmake or not folder:
        pytest.skip("run by ctest, which names cmake and the package's install folder")
    prefix = tmp_path / "prefix"
    result = subprocess.run([cmake, "--install", str(BUILD_DIR), "--prefix", str(prefix)], capture_output=True,
                            text=True)
    assert result.returncode == 0, result.stderr
    site = prefix / folder
    assert sorted(p.name for p in (site / "windq7").iterdir() if not p.name.startswith("_windq7")) == \
        ["__init__.py", "__init__.pyi", "__main__.py", "dask.py", "dask.pyi", "fixmath.py", "fixmath.pyi", "py.typed"]

    # A fresh interpreter that sees only the installed package.
    env = {k: v for k, v in os.environ.items() if k != "PYTHONPATH"}
    env["PYTHONPATH"] = str(site)
    ran = subprocess.run([sys.executable, "-c", CHECK, str(site)], capture_output=True, text=True, env=env,
                         cwd=tmp_path)
    assert ran.returncode == 0, ran.stderr

    image = np.arange(30 * 40 * 3, dtype=np.uint32).reshape(30, 40, 3).astype(np.uint8)
    filtered = windq7.apply(image, "wind", "left", state=3)
    assert ran.stdout == f"{filtered.tobytes().hex()} {windq7.advance_state(3, 40, 30)} {0xED64}"


def build_environment():
    """The environment for pip and the builds it runs: without the sanitizer
    run-time the tests themselves may be loaded with, and without this
    build's package on the path."""
    return {k: v for k, v in os.environ.items() if k not in ("LD_PRELOAD", "ASAN_OPTIONS", "PYTHONPATH")}


def pip_install(python, tmp_path, *options):
    """pip install of the source tree by `python`, offline, building in a
    folder kept beside the test's own so that later runs build only what
    changed."""
    key = hashlib.sha256(str(pathlib.Path(python).resolve()).encode()).hexdigest()[:12]
    build = BUILD_DIR / "tests" / "python" / f"pip-build-{key}"
    result = subprocess.run([str(python), "-m", "pip", "install", "--no-build-isolation", "--no-index",
                             "--config-settings", f"build-dir={build}", *options, str(SOURCE_DIR)],
                            capture_output=True, text=True, env=build_environment(), cwd=tmp_path)
    assert result.returncode == 0, result.stdout[-3000:] + result.stderr[-3000:]


def test_pip_install_into_a_virtual_environment(tmp_path):
    # A virtual environment of the Python running the tests, which sees its
    # numpy through the system site packages but none of its own modules.
    folder = tmp_path / "env"
    venv.EnvBuilder(system_site_packages=True, with_pip=False).create(folder)
    python = folder / "bin" / "python"
    pip_install(python, tmp_path)
    site = subprocess.run([str(python), "-c", "import sysconfig; print(sysconfig.get_path('platlib'))"],
                          capture_output=True, text=True, env=build_environment(), check=True).stdout.strip()
    ran = subprocess.run([str(python), "-c", CHECK, site], capture_output=True, text=True, env=build_environment(),
                         cwd=tmp_path)
    assert ran.returncode == 0, ran.stderr
    image = np.arange(30 * 40 * 3, dtype=np.uint32).reshape(30, 40, 3).astype(np.uint8)
    filtered = windq7.apply(image, "wind", "left", state=3)
    assert ran.stdout == f"{filtered.tobytes().hex()} {windq7.advance_state(3, 40, 30)} {0xED64}"


# The extension loaded on its own (the package itself needs numpy, which
# another Python may lack), by the Python it was built for.
LOAD_EXTENSION = """
import importlib.machinery, importlib.util, pathlib, sys
folder = pathlib.Path(sys.argv[1]) / 'windq7'
path = folder / ('_windq7' + importlib.machinery.EXTENSION_SUFFIXES[0])
found = importlib.util.spec_from_file_location('_windq7', path)
module = importlib.util.module_from_spec(found)
found.loader.exec_module(module)
print(module.advance_state(3, 40, 30))
"""


def other_python():
    """The python3 that comes first on PATH when it is not the one running
    the tests (a pyenv or a hand-built one), else None."""
    found = shutil.which("python3", path=build_environment().get("PATH"))
    if not found:
        return None
    ask = [found, "-c", "import sys; print(sys.executable)"]
    executable = subprocess.run(ask, capture_output=True, text=True, env=build_environment()).stdout.strip()
    return None if not executable or os.path.samefile(executable, sys.executable) else executable


def test_pip_install_for_the_python3_on_path(tmp_path):
    python = other_python()
    if python is None:
        pytest.skip("the python3 on PATH is the one running the tests")
    target = tmp_path / "target"
    # --no-deps: that Python may have no numpy, and no index can be reached.
    pip_install(python, tmp_path, "--no-deps", "--target", str(target))
    ran = subprocess.run([python, "-c", LOAD_EXTENSION, str(target)], capture_output=True, text=True,
                         env=build_environment(), cwd=tmp_path)
    assert ran.returncode == 0, ran.stderr
    assert int(ran.stdout) == windq7.advance_state(3, 40, 30)
