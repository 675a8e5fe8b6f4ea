"""Image files through NumPy: round trips in every depth and format, files made by ImageMagick and
netpbm read with the right values, IFF images with tiles, depth buffer and zoom, and the checks
that refuse wrong arrays before the library sees them."""

import numpy as np
import pytest

from conftest import program, run
from foundation import image


def ramp(height, width, channels, dtype):
    top = np.iinfo(dtype).max
    values = np.arange(height * width * channels, dtype=np.uint64) * 7919 % (top + 1)
    return values.astype(dtype).reshape(height, width, channels)


@pytest.mark.parametrize("suffix, dtype, channels", [
    ("iff", np.uint8, 3), ("iff", np.uint8, 4), ("iff", np.uint16, 3), ("iff", np.uint16, 4),
    ("png", np.uint8, 3), ("png", np.uint8, 4), ("png", np.uint16, 3), ("png", np.uint16, 4),
    ("tif", np.uint8, 3), ("tif", np.uint16, 4),
])
def test_round_trip(tmp_path, suffix, dtype, channels):
    pixels = ramp(13, 21, channels, dtype)
    path = tmp_path / f"ramp.{suffix}"
    image.write(path, pixels)
    back = image.read(path)
    assert back.dtype == dtype
    assert back.shape == pixels.shape
    np.testing.assert_array_equal(back, pixels)
    info = image.info(path)
    assert (info["width"], info["height"], info["channels"]) == (21, 13, channels)
    assert info["bytes_per_channel"] == np.dtype(dtype).itemsize


def test_grey_and_strided_arrays_are_written(tmp_path):
    grey = ramp(8, 6, 1, np.uint8)[:, :, 0]
    image.write(tmp_path / "grey.iff", grey)
    back = image.read(tmp_path / "grey.iff")
    for c in range(3):
        np.testing.assert_array_equal(back[:, :, c], grey)
    # A view with strides (every other column, channels reversed) is copied, not misread.
    wide = ramp(8, 12, 3, np.uint16)
    view = wide[:, ::2, ::-1]
    image.write(tmp_path / "view.iff", view)
    np.testing.assert_array_equal(image.read(tmp_path / "view.iff"), view)


def test_imagemagick_file_reads_with_its_values(tmp_path):
    convert = program("convert")
    pixels = ramp(5, 9, 3, np.uint16)
    raw = tmp_path / "pixels.raw"
    raw.write_bytes(pixels.astype("<u2").tobytes())
    for suffix in ("png", "tif"):
        out = tmp_path / f"magick.{suffix}"
        run(convert, "-size", "9x5", "-depth", "16", "-endian", "LSB", f"rgb:{raw}", str(out))
        np.testing.assert_array_equal(image.read(out), pixels, err_msg=suffix)


def test_netpbm_file_reads_with_its_values(tmp_path):
    pnmtopng = program("pnmtopng")
    pixels = ramp(7, 4, 3, np.uint8)
    ppm = tmp_path / "in.ppm"
    ppm.write_bytes(b"P6 4 7 255\n" + pixels.tobytes())
    png = tmp_path / "netpbm.png"
    png.write_bytes(run(pnmtopng, str(ppm)).stdout)
    np.testing.assert_array_equal(image.read(png), pixels)


def test_iff_tiles_depth_and_compression(tmp_path):
    pixels = ramp(37, 45, 4, np.uint16)
    depth = np.linspace(0.5, 100.0, 37 * 45, dtype=np.float32).reshape(37, 45)
    for compression in ("none", "rle"):
        path = tmp_path / f"tiled-{compression}.iff"
        image.write(path, pixels, compression=compression, tile=(16, 8), depth=depth)
        info = image.info(path)
        assert info["tile"] == (16, 8)
        assert info["compression"] == compression
        assert info["depth"] is True
        np.testing.assert_array_equal(image.read(path), pixels)
        np.testing.assert_array_equal(image.read_depth(path), depth)


def test_zoom_halves_by_the_box_filter(tmp_path):
    pixels = ramp(16, 20, 3, np.uint8)
    path = tmp_path / "zoom.iff"
    image.write(path, pixels)
    np.testing.assert_array_equal(image.read(path, zoom=(20, 16)), pixels)
    half = image.read(path, zoom=(10, 8), filter="point")
    assert half.shape == (8, 10, 3)
    # Nearest pixels of a halving are pixels of the source.
    source = {tuple(p) for p in pixels.reshape(-1, 3)}
    assert all(tuple(p) in source for p in half.reshape(-1, 3))
    with pytest.raises(image.Error, match="cannot zoom"):
        image.read(path, zoom=(10, 8), filter="sharpest")


def test_depth_missing_is_a_value_error(tmp_path):
    path = tmp_path / "flat.iff"
    image.write(path, ramp(4, 4, 3, np.uint8))
    with pytest.raises(ValueError, match="no depth"):
        image.read_depth(path)


@pytest.mark.parametrize("value, error", [
    ([[1, 2], [3, 4]], TypeError),
    (np.zeros((4, 4, 3), np.float32), TypeError),
    (np.zeros((4, 4, 3), np.int16), TypeError),
    (np.zeros((4, 4, 2), np.uint8), ValueError),
    (np.zeros((4,), np.uint8), ValueError),
    (np.zeros((2, 4, 4, 3), np.uint8), ValueError),
    (np.zeros((0, 4, 3), np.uint8), ValueError),
])
def test_wrong_arrays_raise_before_the_library(tmp_path, value, error):
    with pytest.raises(error):
        image.write(tmp_path / "bad.iff", value)
    assert not (tmp_path / "bad.iff").exists()


@pytest.mark.parametrize("kwargs, error", [
    ({"format": "bmp"}, ValueError),
    ({"format": 3}, TypeError),
    ({"compression": "zip"}, ValueError),
    ({"tile": (0, 4)}, ValueError),
    ({"tile": "16x16"}, TypeError),
    ({"depth": np.zeros((3, 3))}, ValueError),
    ({"depth": [[0.0]]}, TypeError),
])
def test_wrong_options_raise(tmp_path, kwargs, error):
    with pytest.raises(error):
        image.write(tmp_path / "bad.iff", np.zeros((4, 4, 3), np.uint8), **kwargs)


def test_failures_carry_the_library_message(tmp_path):
    with pytest.raises(image.Error) as raised:
        image.write(tmp_path / "no" / "such" / "dir.iff", np.zeros((2, 2, 3), np.uint8))
    assert "cannot write" in str(raised.value)
    with pytest.raises(image.Error) as raised:
        image.read(tmp_path / "absent.png")
    assert "cannot read" in str(raised.value)
