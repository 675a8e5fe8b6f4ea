from foundation import iff as iff, image as image

__version__: str
