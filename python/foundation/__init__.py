"""Python bindings of the foundation library.

Submodules: :mod:`foundation.iff` (chunk files), :mod:`foundation.image` (image files as NumPy
arrays), :mod:`foundation.geometry` (matrices, points, rotations), :mod:`foundation.units` (unit
conversion, animation time), :mod:`foundation.data` (typed data values of IFF chunks) and
:mod:`foundation.settings` (the settings store), :mod:`foundation.movie` (movies from NumPy
frames) and, where the sparse-matrix library is built, :mod:`foundation.sparse`. Everything runs over the installed shared
library libfoundation.
"""

from foundation import data, geometry, iff, image, movie, settings, units

__all__ = ["data", "geometry", "iff", "image", "movie", "settings", "units"]
__version__ = "1.0.0"
