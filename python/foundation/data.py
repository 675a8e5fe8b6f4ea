"""Typed data values of IFF chunks as Python objects.

>>> with foundation.iff.open("values.iff") as f:
...     values = [foundation.data.decode(c.id, c.data) for c in f if not c.is_group]
"""

from foundation._foundation import data as _data

decode = _data.decode

__all__ = ["decode"]
