"""The library's settings store: the same settings the package's programs read and write."""

from foundation._foundation import settings as _settings

get = _settings.get
set = _settings.set
items = _settings.items

__all__ = ["get", "items", "set"]
