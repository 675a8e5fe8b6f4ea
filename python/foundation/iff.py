"""Chunk files: walk, list and write IFF files.

>>> with foundation.iff.open("scene.iff") as f:
...     for chunk in f:
...         print(chunk.depth * "  ", chunk.id, chunk.type, chunk.offset, chunk.size)
"""

from foundation._foundation import iff as _iff

Chunk = _iff.Chunk
File = _iff.File


class Error(OSError):
    """A failure of the chunk library: ``code`` is its error code, ``message`` its text,
    ``offset`` where in the file a walk failed (None when not known) and ``detail`` the
    library's further explanation (None when it has none)."""

    def __init__(self, code, message, path=None, offset=None, detail=None):
        text = f"({code}) {message}"
        if detail:
            text += f": {detail}"
        if offset is not None:
            text += f" at offset {offset}"
        super().__init__(text)
        self.code = code
        self.message = message
        self.path = path
        self.offset = offset
        self.detail = detail

    def __reduce__(self):
        return (type(self), (self.code, self.message, self.path, self.offset, self.detail))


def open(path, mode="r", *, allow_commands=False):
    """Opens the chunk file ``path`` with ``mode`` "r", "w", "r+" or "w+".

    Name forms that run a command ("pipe:", hosts, compressed files) are refused unless
    ``allow_commands`` is true. The result is a context manager and an iterator over every group
    and chunk, depth first."""
    return File(path, mode, allow_commands)


class _Group:
    def __init__(self, file, type, kind, alignment):
        self._file = file
        self._args = (type, kind, alignment)

    def __enter__(self):
        self._file.begin_group(*self._args)
        return self._file

    def __exit__(self, kind, value, traceback):
        if kind is None:
            self._file.end_group()
        return False


def group(file, type, kind="FORM", alignment=2):
    """A context manager that writes a group of ``kind`` (FORM, LIST, CAT, PROP) with ``type``
    and ``alignment`` 2, 4 or 8 (FORM, FOR4, FOR8...) around what the block writes."""
    return _Group(file, type, kind, alignment)


__all__ = ["Chunk", "Error", "File", "group", "open"]
