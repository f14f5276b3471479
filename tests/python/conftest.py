"""Shared pieces of the Python package's tests: where the build tree and
the sample photograph are, running its programs, and image files."""

import os
import pathlib
import subprocess

import numpy as np
import pytest
from PIL import Image

import windq7

# windq7 is imported from DIR/python/windq7, so the build tree is two
# folders above the package.
BUILD_DIR = pathlib.Path(windq7.__file__).resolve().parents[2]
SOURCE_DIR = pathlib.Path(__file__).resolve().parents[2]
SAMPLE = SOURCE_DIR / "samples" / "astronaut.png"

_MODES = {1: "L", 2: "LA", 3: "RGB", 4: "RGBA"}


def read_image(path):
    """The pixels of an image file as an H x W x P uint8 array."""
    with Image.open(path) as image:
        pixels = np.asarray(image)
    return pixels if pixels.ndim == 3 else pixels[:, :, None]


def write_image(path, pixels):
    Image.fromarray(np.ascontiguousarray(pixels.squeeze(axis=2) if pixels.shape[2] == 1 else pixels),
                    _MODES[pixels.shape[2]]).save(path)


def run(program, *args, env=None):
    """Runs a program of the build tree and fails the test with its message
    when it does not succeed."""
    result = subprocess.run([str(BUILD_DIR / program), *map(str, args)], capture_output=True, text=True, env=env)
    assert result.returncode == 0, f"{program} {' '.join(map(str, args))}: {result.stderr.strip()}"
    return result


@pytest.fixture(scope="session")
def photograph():
    """The sample photograph, 512 x 512 RGB."""
    return read_image(SAMPLE)


@pytest.fixture
def mvhost_env(tmp_path):
    """An environment in which mvhost remembers its settings in the test's
    own folder, not in the user's."""
    env = dict(os.environ)
    env["XDG_CONFIG_HOME"] = str(tmp_path / "config")
    return env
