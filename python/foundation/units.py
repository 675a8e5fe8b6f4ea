"""Unit conversion and animation time (TanimTime: 6000 ticks per second, SMPTE text)."""

from foundation._foundation import units as _units

TanimTime = _units.TanimTime
TtimeUnit = _units.TtimeUnit
convert = _units.convert
convert_time = _units.convert_time
time_unit = _units.time_unit

__all__ = ["TanimTime", "TtimeUnit", "convert", "convert_time", "time_unit"]
