from foundation import data as data, geometry as geometry, iff as iff, image as image
from foundation import movie as movie, settings as settings, units as units

__version__: str
