from typing import Union

import numpy

class TtimeUnit:
    HOURS: TtimeUnit
    MINUTES: TtimeUnit
    SECONDS: TtimeUnit
    MILLISECONDS: TtimeUnit
    FRAMES15: TtimeUnit
    FRAMES24: TtimeUnit
    FRAMES25: TtimeUnit
    FRAMES30: TtimeUnit
    FRAMES48: TtimeUnit
    FRAMES50: TtimeUnit
    FRAMES60: TtimeUnit
    FRAMES23976: TtimeUnit
    FRAMES2997: TtimeUnit
    FRAMES2997DROP: TtimeUnit
    FRAMES5994: TtimeUnit
    FRAMES5994DROP: TtimeUnit

_Unit = Union[str, TtimeUnit]

def convert(value: Union[float, numpy.ndarray], from_unit: str, to_unit: str) -> Union[float, numpy.ndarray]: ...
def convert_time(value: float, from_unit: _Unit, to_unit: _Unit) -> float: ...
def time_unit(name: str) -> TtimeUnit: ...

class TanimTime:
    def __init__(self, *args: object) -> None: ...
    @property
    def ticks(self) -> int: ...
    @property
    def seconds(self) -> float: ...
    def value(self, unit: _Unit) -> float: ...
    def frame(self, unit: _Unit) -> int: ...
    def smpte(self, unit: _Unit) -> str: ...
    def __add__(self, other: TanimTime) -> TanimTime: ...
    def __sub__(self, other: TanimTime) -> TanimTime: ...
