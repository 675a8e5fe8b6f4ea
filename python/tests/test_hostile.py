"""Hostile files through every file entry point of the module: each must raise a Python
exception (never crash the interpreter or hang)."""

import struct

import numpy as np
import pytest

from foundation import iff, image, movie


def form(type_, body, id_=b"FORM"):
    return id_ + struct.pack(">I", len(body) + 4) + type_ + body


def chunk(id_, data, size=None):
    return id_ + struct.pack(">I", len(data) if size is None else size) + data + (
        b"\0" if len(data) % 2 else b"")


HOSTILE = {
    "empty": b"",
    "garbage": bytes(range(256)) * 4,
    "cut header": b"FORM\0\0",
    "cut group type": b"FORM\0\0\0\x10TE",
    "size beyond file": form(b"TEST", chunk(b"ABCD", b"xy", size=1000)),
    "group size beyond file": b"FORM" + struct.pack(">I", 1 << 30) + b"TEST" + chunk(b"AB  ", b"x"),
    "chunk larger than group": form(b"TEST", chunk(b"ABCD", b"12345678", size=100)),
    "negative size": form(b"TEST", chunk(b"ABCD", b"xxxx", size=0xFFFFFFF0)),
    "chunk at top level": chunk(b"ABCD", b"data"),
    "nested past its parent": form(b"TEST", form(b"SUB ", chunk(b"ABCD", b"x" * 40))[:-20]),
    "zeros": bytes(64),
    "image header only": form(b"CIMG", chunk(b"TBHD", b"\xff" * 8), id_=b"FOR4"),
    "png signature only": b"\x89PNG\r\n\x1a\n",
    "png cut": b"\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\x10\0\0\0",
    "sgi huge": struct.pack(">hbbHHHH", 474, 0, 1, 3, 60000, 60000, 3) + bytes(100),
    "gzip": b"\x1f\x8b\x08\0" + bytes(20),
    "bzip2": b"BZh91AY&SY" + bytes(20),
}


def walk(path):
    with iff.open(path) as f:
        for _ in f:
            pass


def tree(path):
    with iff.open(path) as f:
        f.tree()


def walk_list(path):
    with iff.open(path) as f:
        f.walk()


def table(path):
    with iff.open(path) as f:
        f.table(data=True)


ENTRY_POINTS = {
    "iff table": (table, (iff.Error,)),
    "iff walk": (walk, (iff.Error,)),
    "iff tree": (tree, (iff.Error,)),
    "iff walk list": (walk_list, (iff.Error,)),
    "image read": (image.read, (image.Error,)),
    "image read zoomed": (lambda p: image.read(p, zoom=(3, 3)), (image.Error, ValueError)),
    "image read_depth": (image.read_depth, (image.Error, ValueError)),
    "image info": (image.info, (image.Error,)),
}
if movie.available():
    ENTRY_POINTS["movie read"] = (movie.read, (movie.Error,))


@pytest.mark.parametrize("entry", ENTRY_POINTS)
@pytest.mark.parametrize("name", HOSTILE)
def test_hostile_file_raises(tmp_path, name, entry):
    path = tmp_path / "hostile.bin"
    path.write_bytes(HOSTILE[name])
    call, errors = ENTRY_POINTS[entry]
    try:
        call(path)
    except errors as error:
        assert str(error)
    else:
        # A few bytes may be a sound file for one reader (zeros end a chunk file): then the
        # result must at least be well formed.
        # A sound chunk file that is no image is walked like any other.
        assert entry.startswith("iff") and name in ("zeros", "image header only"), \
            f"{name} accepted by {entry}"


@pytest.mark.parametrize("entry", ENTRY_POINTS)
def test_directory_and_missing_paths_raise(tmp_path, entry):
    call, errors = ENTRY_POINTS[entry]
    for path in (tmp_path, tmp_path / "missing.iff"):
        with pytest.raises(errors):
            call(path)
