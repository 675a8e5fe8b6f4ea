"""Image files as NumPy arrays of shape (height, width, channels), uint8 or uint16 as stored,
the top row first, channels red, green, blue and alpha.

Formats: the library's IFF images (tiles, compression, depth buffer), SGI images, and every
format of the conversion plug-in (PNG, JPEG, TIFF, OpenEXR)."""

from foundation._foundation import image as _image


class Error(OSError):
    """An image file that cannot be read or written, with the library's messages."""


read = _image.read
read_depth = _image.read_depth
write = _image.write
info = _image.info

__all__ = ["Error", "info", "read", "read_depth", "write"]
