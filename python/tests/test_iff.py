"""Chunk files from Python: writing with each alignment, walking, tree() against the tool's
`iff tree --json`, an AIFF file that sox wrote, errors with the library's codes, and argument
checks."""

import json
import struct
import subprocess

import pytest

import foundation
from conftest import program, run
from foundation import iff


def write_sample(path, alignment):
    with iff.open(path, "w") as f:
        with iff.group(f, "TEST", "FORM", alignment):
            f.write_chunk("ABCD", b"hello")
            f.write_chunk(b"NUMS", memoryview(struct.pack(">3i", 1, -2, 3)))
            with iff.group(f, "SUB ", "LIST", alignment):
                with iff.group(f, "ITEM", "FORM", alignment):
                    f.write_chunk("XY", bytearray(b"123"))
                f.write_chunk("EMPT", b"")


@pytest.mark.parametrize("alignment", [2, 4, 8])
def test_walk_gives_what_was_written(tmp_path, alignment):
    path = tmp_path / f"sample{alignment}.iff"
    write_sample(path, alignment)
    with iff.open(path) as f:
        nodes = [(c.depth, c.id, c.type, c.data) for c in f]
    form = {2: "FORM", 4: "FOR4", 8: "FOR8"}[alignment]
    lst = {2: "LIST", 4: "LIS4", 8: "LIS8"}[alignment]
    assert nodes == [
        (0, form, "TEST", None),
        (1, "ABCD", None, b"hello"),
        (1, "NUMS", None, struct.pack(">3i", 1, -2, 3)),
        (1, lst, "SUB ", None),
        (2, form, "ITEM", None),
        (3, "XY  ", None, b"123"),
        (2, "EMPT", None, b""),
    ]
    # Every ordinary chunk is padded to the alignment: the next sibling follows its data
    # rounded up to a multiple of it.
    with iff.open(path) as f:
        chunks = f.walk(data=False)
    for chunk, following in zip(chunks, chunks[1:]):
        if not chunk.is_group and following.depth == chunk.depth:
            padded = -(-chunk.size // alignment) * alignment
            assert following.offset == chunk.offset + 8 + padded, (chunk, following)


@pytest.mark.parametrize("alignment", [2, 4, 8])
def test_tree_matches_the_tool(tmp_path, tool, alignment):
    path = tmp_path / "tree.iff"
    write_sample(path, alignment)
    listed = json.loads(subprocess.run([tool, "iff", "tree", "--json", str(path)], check=True,
                                       capture_output=True, text=True).stdout)
    assert listed["error"] is None
    with iff.open(path) as f:
        assert f.tree() == listed["chunks"]


def test_sox_aiff_reads_with_its_values(tmp_path, tool):
    """An AIFF file is a chunk file another program wrote (sox): its chunks, the sound's
    parameters in COMM and the samples in SSND read back as sox wrote them."""
    sox = program("sox")
    path = tmp_path / "tone.aiff"
    run(sox, "-n", "-r", "8000", "-c", "1", "-b", "16", str(path), "synth", "0.01", "sine", "440")
    samples = run(sox, str(path), "-t", "raw", "-e", "signed", "-b", "16", "-B", "-").stdout
    assert len(samples) == 160
    with iff.open(path) as f:
        chunks = {chunk.id: chunk for chunk in f if chunk.depth == 1}
    channels, frames, bits = struct.unpack(">hIh", chunks["COMM"].data[:8])
    assert (channels, frames, bits) == (1, 80, 16)
    assert struct.unpack(">II", chunks["SSND"].data[:8]) == (0, 0)  # offset, block size
    assert bytes(chunks["SSND"].data[8:]) == samples
    listed = json.loads(subprocess.run([tool, "iff", "tree", "--json", str(path)], check=True,
                                       capture_output=True, text=True).stdout)
    with iff.open(path) as f:
        tree = f.tree()
    assert tree == listed["chunks"]
    assert (tree[0]["id"], tree[0]["type"]) == ("FORM", "AIFF")


def test_walk_and_iteration_agree(tmp_path):
    path = tmp_path / "walk.iff"
    write_sample(path, 4)
    with iff.open(path) as f:
        walked = [(c.id, c.offset, c.size, c.data) for c in f.walk()]
    with iff.open(path) as f:
        iterated = [(c.id, c.offset, c.size, c.data) for c in f]
    assert walked == iterated


def test_file_closes_with_its_block(tmp_path):
    path = tmp_path / "closed.iff"
    write_sample(path, 2)
    with iff.open(path) as f:
        pass
    assert f.closed
    with pytest.raises(ValueError, match="closed"):
        next(f)
    f.close()  # closing twice is allowed


def test_missing_file_raises_the_library_code(tmp_path):
    with pytest.raises(iff.Error) as raised:
        iff.open(tmp_path / "absent.iff")
    assert raised.value.code == 40
    assert raised.value.message and raised.value.message in str(raised.value)
    assert isinstance(raised.value, OSError)


def test_commands_are_refused_unless_allowed(tmp_path):
    with pytest.raises(iff.Error) as raised:
        iff.open("pipe:cat /dev/null")
    assert raised.value.code == 17
    assert raised.value.detail


def test_chunk_at_top_level_is_refused_with_its_code(tmp_path):
    with iff.open(tmp_path / "top.iff", "w") as f:
        with pytest.raises(iff.Error) as raised:
            f.write_chunk("ABCD", b"x")
    assert raised.value.code == 12


@pytest.mark.parametrize("call, error", [
    (lambda f: f.write_chunk(["A"], b"x"), TypeError),
    (lambda f: f.write_chunk("ABCDE", b"x"), ValueError),
    (lambda f: f.write_chunk("", b"x"), ValueError),
    (lambda f: f.write_chunk("ABCD", "text"), TypeError),
    (lambda f: f.write_chunk("ABCD", 12), TypeError),
    (lambda f: f.begin_group("TEST", "FORM", 3), ValueError),
    (lambda f: f.begin_group("TEST", "BOX", 2), ValueError),
    (lambda f: f.begin_group(3.5), TypeError),
    (lambda f: f.end_group(), ValueError),
])
def test_wrong_arguments_raise_before_the_library(tmp_path, call, error):
    with iff.open(tmp_path / "args.iff", "w") as f:
        with pytest.raises(error):
            call(f)


@pytest.mark.parametrize("path, mode, error", [
    (12, "r", TypeError),
    ("a\0b", "r", ValueError),
    ("x.iff", "rw", ValueError),
])
def test_wrong_open_arguments(path, mode, error):
    with pytest.raises(error):
        iff.open(path, mode)


def test_error_pickles():
    import pickle
    error = pickle.loads(pickle.dumps(iff.Error(9, "file truncated", "a.iff", 12)))
    assert (error.code, error.message, error.path, error.offset) == (9, "file truncated",
                                                                     "a.iff", 12)


@pytest.mark.parametrize("alignment", [2, 4, 8])
def test_table_holds_what_the_walk_gives(tmp_path, alignment):
    path = tmp_path / "table.iff"
    write_sample(path, alignment)
    with iff.open(path) as f:
        walked = f.walk()
    with iff.open(path) as f:
        records, blob = f.table(data=True)
    assert len(records) == len(walked)
    for record, chunk in zip(records, walked):
        assert record["id"].decode() == chunk.id
        assert (record["type"].decode() or None) == chunk.type
        assert (record["depth"], record["offset"], record["size"]) == (chunk.depth, chunk.offset,
                                                                        chunk.size)
        if chunk.is_group:
            assert record["data_start"] == record["data_end"] == -1
        else:
            assert blob[record["data_start"]:record["data_end"]] == chunk.data
    with iff.open(path) as f:
        plain = f.table()
    assert (plain["data_start"] == -1).all()
    assert (plain[["id", "offset", "size"]] == records[["id", "offset", "size"]]).all()
