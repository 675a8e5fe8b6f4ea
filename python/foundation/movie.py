"""Movies from NumPy frames and back, through the library's movie module (FFmpeg).

>>> frames = np.zeros((48, 270, 480, 3), np.uint8)     # 48 frames of 480 x 270
>>> foundation.movie.write("clip.mkv", frames, fps=24, codec="ffv1")
>>> foundation.movie.read("clip.mkv").shape
(48, 270, 480, 3)

Codecs: "h264" (MP4, even sizes), "prores" (MOV, even width), "prores4444" (MOV, alpha from a
fourth channel), "ffv1" (Matroska, lossless, alpha from a fourth channel)."""

from foundation._foundation import movie as _movie


class Error(OSError):
    """A movie that cannot be written or read, with the library's reason."""


write = _movie.write
read = _movie.read
available = _movie.available

__all__ = ["Error", "available", "read", "write"]
