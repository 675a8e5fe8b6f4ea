"""Python bindings of the foundation library.

Submodules: :mod:`foundation.iff` (chunk files), :mod:`foundation.image` (image files as NumPy
arrays). Everything runs over the installed shared library libfoundation.
"""

from foundation import iff, image

__all__ = ["iff", "image"]
__version__ = "1.0.0"
