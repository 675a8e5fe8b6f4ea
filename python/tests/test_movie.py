"""Movies from NumPy frames, checked against FFmpeg's own decoder."""

import numpy as np
import pytest

from conftest import program, run
from foundation import movie

pytestmark = pytest.mark.skipif(not movie.available(), reason="the movie module does not load")


def frames(count, height, width, channels):
    y, x = np.mgrid[0:height, 0:width]
    return np.stack([np.stack([(x * 7 + i * 40) % 256, (y * 5) % 256, (x + y + i * 9) % 256]
                              + ([np.full_like(x, 200 - i)] if channels == 4 else []), axis=-1)
                     for i in range(count)]).astype(np.uint8)


def test_lossless_round_trip_and_ffmpeg_agree(tmp_path):
    clip = frames(3, 24, 32, 3)
    path = tmp_path / "clip.mkv"
    movie.write(path, clip, fps=24, codec="ffv1")
    np.testing.assert_array_equal(movie.read(path), clip)
    ffmpeg = program("ffmpeg")
    raw = run(ffmpeg, "-v", "error", "-i", str(path), "-f", "rawvideo", "-pix_fmt", "rgb24",
              "-").stdout
    np.testing.assert_array_equal(np.frombuffer(raw, np.uint8).reshape(clip.shape), clip)


def test_alpha_and_frames_from_an_iterable(tmp_path):
    clip = frames(2, 16, 16, 4)
    path = tmp_path / "alpha.mkv"
    movie.write(path, iter(list(clip)), fps="29.97", codec="ffv1")
    np.testing.assert_array_equal(movie.read(path), clip)


@pytest.mark.parametrize("kwargs, error", [
    ({"frames": np.zeros((2, 8, 8, 3), np.float32)}, TypeError),
    ({"frames": np.zeros((2, 8, 8, 2), np.uint8)}, ValueError),
    ({"frames": [np.zeros((8, 8, 3), np.uint8), np.zeros((8, 6, 3), np.uint8)]}, ValueError),
    ({"frames": []}, ValueError),
    ({"frames": np.zeros((1, 8, 8, 3), np.uint8), "fps": "fast"}, ValueError),
    ({"frames": np.zeros((1, 8, 8, 3), np.uint8), "codec": "gif"}, ValueError),
    ({"frames": np.zeros((1, 7, 7, 3), np.uint8), "codec": "h264"}, movie.Error),
])
def test_wrong_frames_raise(tmp_path, kwargs, error):
    with pytest.raises(error):
        movie.write(tmp_path / "bad.mkv", **kwargs)


def test_unreadable_movie_raises(tmp_path):
    path = tmp_path / "noise.mkv"
    path.write_bytes(bytes(range(256)) * 8)
    with pytest.raises(movie.Error):
        movie.read(path)
