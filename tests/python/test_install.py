"""The package as cmake --install leaves it: importable from the prefix's
site-packages folder, with the libraries it needs found from there."""

import os
import subprocess
import sys

import numpy as np
import pytest

import windq7
from conftest import BUILD_DIR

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
        ["__init__.py", "__init__.pyi", "fixmath.py", "fixmath.pyi", "py.typed"]

    # A fresh interpreter that sees only the installed package.
    env = {k: v for k, v in os.environ.items() if k != "PYTHONPATH"}
    env["PYTHONPATH"] = str(site)
    ran = subprocess.run([sys.executable, "-c", CHECK, str(site)], capture_output=True, text=True, env=env,
                         cwd=tmp_path)
    assert ran.returncode == 0, ran.stderr

    image = np.arange(30 * 40 * 3, dtype=np.uint32).reshape(30, 40, 3).astype(np.uint8)
    filtered = windq7.apply(image, "wind", "left", state=3)
    assert ran.stdout == f"{filtered.tobytes().hex()} {windq7.advance_state(3, 40, 30)} {0xED64}"
