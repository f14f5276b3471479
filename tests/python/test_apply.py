"""windq7.apply against the command-line programs that run the same filter:
windfx (the whole-image engine, any starting state) and mvhost apply (the
module itself through its host protocol, --repeat and --rect)."""

import itertools
import threading
import time

import numpy as np
import pytest
from PIL import Image

import windq7
from conftest import read_image, run, write_image

PASSES = list(itertools.product(windq7.METHODS, windq7.DIRECTIONS))

MULTIPLIER, INCREMENT = 214013, 2531011


def state_after(state, draws):
    """The generator state after `draws` draws, by composing the affine map
    state * a + c with itself (exact integer arithmetic)."""
    a, c = 1, 0
    step_a, step_c = MULTIPLIER, INCREMENT
    while draws:
        if draws & 1:
            a, c = (a * step_a) % 2**32, (c * step_a + step_c) % 2**32
        step_a, step_c = (step_a * step_a) % 2**32, (step_c * step_a + step_c) % 2**32
        draws >>= 1
    return (state * a + c) % 2**32


def with_planes(photograph, planes):
    """The photograph with 1 to 4 planes: grey, grey and alpha, RGB, RGBA
    (an alpha that varies, so that every plane carries its own values)."""
    r, g, b = (photograph[:, :, i] for i in range(3))
    layouts = {1: [g], 2: [g, 255 - r], 3: [r, g, b], 4: [r, g, b, 255 - b]}
    return np.stack(layouts[planes], axis=2)


@pytest.mark.parametrize("planes", [1, 2, 3, 4])
@pytest.mark.parametrize("method,direction", PASSES)
def test_same_bytes_and_state_as_windfx(tmp_path, photograph, planes, method, direction):
    image = with_planes(photograph, planes)
    # A different starting state for every case, the module's own (1) among them.
    start = 1 if planes == 3 else (0x9E3779B9 * planes + 7 * PASSES.index((method, direction))) % 2**32
    write_image(tmp_path / "in.png", image)
    run("windfx", tmp_path / "in.png", tmp_path / "out.png", "--method", method, "--direction", direction,
        "--state", start)
    expected = read_image(tmp_path / "out.png")

    filtered = windq7.apply(image, method, direction, state=start)

    assert type(filtered) is np.ndarray and filtered.shape == image.shape and filtered.dtype == np.uint8
    assert np.array_equal(filtered, expected), f"{method} {direction}, {planes} planes: bytes differ from windfx"
    assert not np.array_equal(filtered, image), "the filter changed nothing"


@pytest.mark.parametrize("method,direction", PASSES)
def test_two_chained_calls_equal_one_with_repeat(photograph, method, direction):
    image = photograph[100:228, 50:306]
    height, width = image.shape[:2]
    once = windq7.apply(image, method, direction, state=12345)
    twice = windq7.apply(once, method, direction, state=windq7.advance_state(12345, width, height))
    both = windq7.apply(image, method, direction, state=12345, repeat=2)
    assert np.array_equal(twice, both)


@pytest.mark.parametrize(
    "method,direction,rect,repeat",
    [
        ("wind", "right", None, 2),
        ("stagger", "left", None, 3),
        ("blast", "left", (10, 20, 200, 300), 1),
        ("wind", "left", (0, 0, 512, 1), 1),  # one column: no step can change it
        ("stagger", "right", (511, 0, 512, 512), 2),  # the last row only
        ("blast", "right", (37, 411, 450, 512), 2),
    ])
def test_same_bytes_as_mvhost_apply(tmp_path, photograph, mvhost_env, method, direction, rect, repeat):
    write_image(tmp_path / "in.png", photograph)
    options = ["--repeat", repeat] + (["--rect", ",".join(map(str, rect))] if rect else [])
    run("mvhost", "apply", tmp_path / "in.png", tmp_path / "out.png", "--method", method, "--direction", direction,
        "--quiet", *options, env=mvhost_env)
    expected = read_image(tmp_path / "out.png")

    filtered = windq7.apply(photograph, method, direction, rect=rect, repeat=repeat)

    assert np.array_equal(filtered, expected)
    # The module kept loaded runs its sequence on; so do calls given the
    # state each run leaves.
    top, left, bottom, right = rect or (0, 0, 512, 512)
    chained, chained_state = photograph, 1
    for _ in range(repeat):
        chained = windq7.apply(chained, method, direction, rect=rect, state=chained_state)
        chained_state = windq7.advance_state(chained_state, right - left, bottom - top)
    assert np.array_equal(chained, expected)
    if rect:
        outside = np.ones(photograph.shape[:2], bool)
        outside[top:bottom, left:right] = False
        assert np.array_equal(filtered[outside], photograph[outside])


def views(image):
    """Non-contiguous views of an H x W x 4 image, by name."""
    return {
        "every other row and column": image[::2, ::2],
        "mirrored": image[::-1, ::-1],
        "three of four planes": image[:, :, :3],
        "planes reversed": image[:, :, ::-1],
        "Fortran order": np.asfortranarray(image),
        "transposed": image.transpose(1, 0, 2),
        "one plane as 2-D": image[:, :, 1],
    }


@pytest.mark.parametrize("name", list(views(np.zeros((2, 2, 4), np.uint8))))
def test_non_contiguous_input(photograph, name):
    base = with_planes(photograph, 4)[:300, :200].copy()
    view = views(base)[name]
    before = view.copy()
    filtered = windq7.apply(view, "wind", "left", state=99)
    contiguous = windq7.apply(np.ascontiguousarray(view), "wind", "left", state=99)
    assert np.array_equal(view, before), "the input was changed"
    assert filtered.shape == view.shape and filtered.flags.c_contiguous
    assert np.array_equal(filtered, contiguous)


def test_two_dimensional_image_is_one_plane(photograph):
    grey = photograph[:, :, 0]
    filtered = windq7.apply(grey, 1, 0, threads=3)
    as_planes = windq7.apply(grey[:, :, None], "blast", "left")
    assert filtered.shape == grey.shape
    assert np.array_equal(filtered, as_planes[:, :, 0])


def test_threads_do_not_change_the_result(photograph):
    results = [windq7.apply(photograph, "stagger", "right", threads=n, state=5) for n in (1, 2, 7, 0)]
    for filtered in results[1:]:
        assert np.array_equal(filtered, results[0])


def test_empty_image_is_returned_unchanged():
    image = np.zeros((0, 5, 3), np.uint8)
    filtered = windq7.apply(image, "wind", "right", state=77)
    assert filtered.shape == image.shape and filtered is not image


@pytest.mark.parametrize(
    "image,arguments,error,words",
    [
        (np.zeros((4, 4), np.float32), {}, TypeError, r"not float32; .*\(image \* 255\)\.round\(\)\.astype\(np\.uint8\)"),
        (np.zeros((4, 4), np.float64), {}, TypeError, r"np\.clip\(image, 0, 255\)\.round\(\)\.astype"),
        (np.zeros((4, 4), np.uint16), {}, TypeError, r"not uint16; .*\(image / 257\)\.round\(\)\.astype\(np\.uint8\)"),
        (np.zeros((4, 4), np.int64), {}, TypeError, r"not int64; np\.clip"),
        (np.zeros((4, 4), bool), {}, TypeError, r"astype\(np\.uint8\) \* 255"),
        ([[1, 2], [3, 4]], {}, TypeError, "numpy uint8 array or a PIL image"),
        (Image.new("I;16", (4, 4)), {}, TypeError, r"mode 'I;16' .*image\.convert"),
        (Image.new("F", (4, 4)), {}, TypeError, "mode 'F'"),
        (Image.new("CMYK", (4, 4)), {}, TypeError, "mode 'CMYK'"),
        (np.zeros(4, np.uint8), {}, ValueError, "shape"),
        (np.zeros((2, 2, 2, 2), np.uint8), {}, ValueError, "shape"),
        (np.zeros((1, 32768), np.uint8), {}, ValueError, "32767"),
        (np.zeros((32768, 1), np.uint8), {}, ValueError, "32767"),
        (np.zeros((2, 2, 129), np.uint8), {}, ValueError, "planes"),
        (np.zeros((2, 2, 0), np.uint8), {}, ValueError, "planes"),
        (None, {"method": "breeze"}, ValueError, "unknown method 'breeze'"),
        (None, {"method": 3}, ValueError, "unknown method 3"),
        (None, {"method": 1.0}, TypeError, "method must be an integer"),
        (None, {"method": None}, TypeError, "method"),
        (None, {"direction": "up"}, ValueError, "unknown direction 'up'"),
        (None, {"direction": -1}, ValueError, "unknown direction"),
        (None, {"direction": True}, TypeError, "bool"),
        (None, {"state": -1}, ValueError, "state must be from 0 to 4294967295"),
        (None, {"state": 2**32}, ValueError, "state"),
        (None, {"state": 1.5}, TypeError, "state must be an integer"),
        (None, {"threads": -1}, ValueError, "threads"),
        (None, {"repeat": 0}, ValueError, "repeat must be from 1"),
        (None, {"rect": (0, 0, 0, 4)}, ValueError, "empty"),
        (None, {"rect": (3, 3, 1, 6)}, ValueError, "empty"),
        (None, {"rect": (0, 0, 9, 8)}, ValueError, "outside the 8x8 image"),
        (None, {"rect": (-1, 0, 4, 4)}, ValueError, "outside"),
        (None, {"rect": (0, 0, 4)}, ValueError, "four integers"),
        (None, {"rect": "0,0,4,4"}, TypeError, "four integers"),
        (None, {"rect": (0, 0, 4.0, 4)}, TypeError, "integer"),
        (None, {"rect": 5}, TypeError, "four integers"),
    ])
def test_errors(image, arguments, error, words):
    if image is None:
        image = np.arange(64, dtype=np.uint8).reshape(8, 8)
    before = np.array(image, copy=True)
    call = {"method": "wind", "direction": "left", **arguments}
    with pytest.raises(error, match=words):
        windq7.apply(image, call.pop("method"), call.pop("direction"), **call)
    assert np.array_equal(np.asarray(image), before)


@pytest.mark.parametrize(
    "state,width,rows",
    [(1, 512, 512), (0, 1, 1), (0xFFFFFFFF, 32767, 32767), (12345, 0, 10**6), (99, 3000, 0),
     (7, 32767, 2**40 + 3), (1, 1, 2**63 - 1)])
def test_advance_state_is_the_generator_jumped_ahead(state, width, rows):
    assert windq7.advance_state(state, width, rows) == state_after(state, width * rows)


@pytest.mark.parametrize(
    "arguments,error,words",
    [((-1, 4, 4), ValueError, "state must be from 0 to 4294967295"),
     ((2**32, 4, 4), ValueError, "state"),
     ((1, 32768, 4), ValueError, "width must be from 0 to 32767"),
     ((1, -1, 4), ValueError, "width"),
     ((1, 4, -1), ValueError, "rows must be from 0"),
     ((1, 4, 2**63), ValueError, "rows"),
     ((1.0, 4, 4), TypeError, "state must be an integer"),
     ((1, "4", 4), TypeError, "width must be an integer")])
def test_advance_state_errors(arguments, error, words):
    with pytest.raises(error, match=words):
        windq7.advance_state(*arguments)


def pil_images(photograph):
    """PIL images of every mode apply takes, by name, each with the mode
    its result has."""
    rgb = Image.fromarray(photograph[:160, :200])
    palette = rgb.quantize(64)
    keyed = palette.copy()
    keyed.info["transparency"] = 5  # one palette entry transparent
    alpha = palette.copy()
    alpha.info["transparency"] = bytes(i * 3 % 256 for i in range(256))  # each entry its own alpha
    with_alpha = rgb.convert("RGBA")
    with_alpha.putalpha(Image.fromarray(photograph[:160, :200, 2]))
    return {
        "L": (rgb.convert("L"), "L"),
        "LA": (with_alpha.convert("LA"), "LA"),
        "RGB": (rgb, "RGB"),
        "RGBA": (with_alpha, "RGBA"),
        "P": (palette, "RGB"),
        "P, one entry transparent": (keyed, "RGBA"),
        "P, alpha per entry": (alpha, "RGBA"),
        "PA": (palette.convert("PA"), "RGBA"),
        "1": (rgb.convert("1"), "L"),
    }


@pytest.mark.parametrize("name", list(pil_images(np.zeros((160, 200, 3), np.uint8))))
def test_pil_image_in_pil_image_out(tmp_path, photograph, name):
    image, mode = pil_images(photograph)[name]
    before = image.tobytes()
    filtered = windq7.apply(image, "stagger", "left", state=31)
    assert isinstance(filtered, Image.Image) and filtered.mode == mode and filtered.size == image.size
    assert image.tobytes() == before, "the input was changed"
    # The pixels are the image's colours, as a viewer shows them, filtered.
    colours = np.asarray(image.convert(mode))
    assert np.array_equal(np.asarray(filtered), windq7.apply(colours, "stagger", "left", state=31))
    # Saved as PNG, the image gives windfx the same pixels (palette and
    # transparency expanded by the reader; PNG has no palette with an alpha
    # plane, so PA goes as the RGBA it stands for).
    (image.convert("RGBA") if image.mode == "PA" else image).save(tmp_path / "in.png")
    run("windfx", tmp_path / "in.png", tmp_path / "out.png", "--method", "stagger", "--direction", "left",
        "--state", 31)
    assert np.array_equal(np.atleast_3d(np.asarray(filtered)), read_image(tmp_path / "out.png"))


def test_pil_result_keeps_the_info(photograph):
    image = Image.fromarray(photograph[:32, :32])
    image.info["icc_profile"] = b"profile bytes"
    assert windq7.apply(image, "wind", "left").info["icc_profile"] == b"profile bytes"


def test_help_and_version():
    assert all(word in windq7.apply.__doc__ for word in ("state", "rect", "repeat", "threads", "TypeError"))
    assert run("windfx", "--version").stdout.split() == ["windfx", windq7.__version__]


def test_names_and_numbers_are_the_same_pass(photograph):
    image = photograph[:64, :64]
    for number, (method, direction) in enumerate(PASSES):
        by_name = windq7.apply(image, method.upper(), direction)
        by_number = windq7.apply(image, windq7.METHODS.index(method), np.int16(windq7.DIRECTIONS.index(direction)))
        assert np.array_equal(by_name, by_number)


def test_interpreter_lock_is_released_while_filtering():
    # Noise filtered a few times over on one thread takes a while; meanwhile
    # this thread must keep running.
    image = np.random.default_rng(1).integers(0, 256, (1500, 1500, 3), dtype=np.uint8)
    timings = {}

    def filter_in_background():
        start = time.perf_counter()
        windq7.apply(image, "wind", "right", threads=1, repeat=8)
        timings["call"] = time.perf_counter() - start

    worker = threading.Thread(target=filter_in_background)
    last = time.perf_counter()
    longest_gap = 0.0
    worker.start()
    while worker.is_alive():
        now = time.perf_counter()
        longest_gap = max(longest_gap, now - last)
        last = now
        time.sleep(0.001)
    worker.join()
    assert timings["call"] > 0.2, "the call was too short to tell"
    assert longest_gap < timings["call"] / 2, f"this thread stood still for {longest_gap:.3f} s of {timings['call']:.3f} s"
