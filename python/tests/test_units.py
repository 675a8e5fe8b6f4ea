"""Units, animation time, typed data values and the settings store."""

import json
import os
import struct
import subprocess
import sys

import numpy as np
import pytest

from foundation import data, geometry, units


@pytest.mark.parametrize("value, source, target, expected", [
    (1.0, "in", "cm", 2.54),
    (1.0, "ft", "in", 12.0),
    (1.0, "km", "m", 1000.0),
    (180.0, "deg", "rad", np.pi),
    (1.0, "deg", "min", 60.0),
])
def test_convert(value, source, target, expected):
    assert units.convert(value, source, target) == pytest.approx(expected, rel=1e-14)


def test_convert_arrays_and_refusals():
    np.testing.assert_allclose(units.convert(np.array([1.0, 2.0]), "m", "mm"), [1000.0, 2000.0])
    with pytest.raises(ValueError):
        units.convert(1.0, "in", "deg")
    with pytest.raises(ValueError):
        units.convert(1.0, "parsec", "m")
    with pytest.raises(TypeError):
        units.convert("1", "m", "mm")


def test_anim_time_and_smpte():
    t = units.TanimTime(90, units.TtimeUnit.FRAMES24)
    assert t.ticks == 90 * 250
    assert t.seconds == 3.75
    assert t.smpte("24fps") == "00:00:03:18"
    assert t.frame(units.TtimeUnit.FRAMES24) == 90
    assert units.TanimTime(6000) + units.TanimTime(3000) == units.TanimTime(9000)
    assert units.convert_time(1.0, "hours", units.TtimeUnit.SECONDS) == 3600.0
    with pytest.raises(ValueError):
        units.TanimTime(1, "fortnights")
    with pytest.raises(ValueError):
        units.TanimTime(2**40)


@pytest.mark.parametrize("tag, payload, expected", [
    ("DBLE", struct.pack(">d", 2.5), 2.5),
    ("LNG3", struct.pack(">3i", 1, -2, 3), (1.0, -2.0, 3.0)),
    ("DBL2", struct.pack(">2d", 0.5, 1.5), (0.5, 1.5)),
    ("SRGB", struct.pack(">3f", 0.25, 0.5, 1.0), (0.25, 0.5, 1.0)),
])
def test_decode_values(tag, payload, expected):
    assert data.decode(tag, payload) == expected


def test_decode_arrays_and_matrices():
    np.testing.assert_array_equal(data.decode("DBL#", struct.pack(">3d", 1, 2, 3)), [1, 2, 3])
    ints = data.decode("I32#", struct.pack(">4i", 1, 2, -3, 4))
    assert ints.dtype == np.int32
    np.testing.assert_array_equal(ints, [1, 2, -3, 4])
    vectors = data.decode("VEC#", struct.pack(">6d", *range(6)))
    np.testing.assert_array_equal(vectors, np.arange(6.0).reshape(2, 3))
    matrix = data.decode("MATR", struct.pack(">16d", *range(16)))
    assert isinstance(matrix, geometry.T4dDblMatrix)
    np.testing.assert_array_equal(np.asarray(matrix), np.arange(16.0).reshape(4, 4))
    assert data.decode("ZZZZ", b"kept") == ("ZZZZ", b"kept")
    with pytest.raises(ValueError):
        data.decode("DBLE", b"\0\0")
    with pytest.raises(TypeError):
        data.decode("DBLE", "text")


def test_settings_store_in_a_home_of_its_own(tmp_path):
    # The store is process-wide and reads the user's home: a child process with its own HOME.
    script = (
        "import json, foundation.settings as s\n"
        "print(json.dumps([s.get('PYTHON_TEST_VALUE'), s.set('PYTHON_TEST_VALUE', 'a b=c'),"
        " s.get('PYTHON_TEST_VALUE'), dict(s.items()).get('PYTHON_TEST_VALUE'),"
        " s.get('PYTHON_TEST_MISSING', 'fallback')]))\n")
    env = dict(os.environ, HOME=str(tmp_path))
    out = subprocess.run([sys.executable, "-c", script], env=env, check=True,
                         capture_output=True, text=True).stdout
    before, saved, after, listed, fallback = json.loads(out)
    assert before is None
    assert saved is True
    assert after == listed == "a b=c"
    assert fallback == "fallback"
    # Saved in the user's settings: a second process reads it back.
    again = subprocess.run([sys.executable, "-c",
                            "import foundation.settings as s; print(s.get('PYTHON_TEST_VALUE'))"],
                           env=env, check=True, capture_output=True, text=True).stdout
    assert again.strip() == "a b=c"
    with pytest.raises(ValueError):
        from foundation import settings
        settings.set("A=B", "x")
