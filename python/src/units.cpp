// foundation.units: conversion between the library's length, angle and time units, named as the
// library names them ("cm", "in", "deg", "24fps"...), and TanimTime, the animation time in
// ticks of 1/6000 s, with its SMPTE text.
#include "common.h"

#include <foundation/string/Tstring.h>
#include <foundation/units/TanimTime.h>
#include <foundation/units/Tunit.h>

namespace foundation::python {

namespace {

// Binds unit conversion and TanimTime as the Python submodule units. Length and angle conversions
// go by name through ratioOf, which finds one factor that is applied to a number or an array. A
// time unit is given either as a name or as a TtimeUnit enum member, and timeUnitOf reduces both
// to a TtimeUnitSystem. That unit then drives TanimTime's construction, value, frame number and
// SMPTE text. Unknown names raise ValueError, and wrong types raise TypeError.
TtimeUnitSystem timeUnitNamed(const std::string& name) {
    TtimeUnit unit;
    if (!TunitNames::setFromName(Tstring(name.c_str()), unit))
        throw py::value_error("unknown time unit \"" + name + "\"");
    // setFromName fills a TtimeUnit from the name, and the enum value returned is that unit's
    // currentUnit.
    return unit.currentUnit();
}

// A name is resolved by timeUnitNamed and a TtimeUnit member passes as it is. Anything else,
// including a plain int, raises TypeError.
TtimeUnitSystem timeUnitOf(const py::handle& value) {
    if (py::isinstance<py::str>(value))
        return timeUnitNamed(value.cast<std::string>());
    if (py::isinstance<TtimeUnitSystem>(value))
        return value.cast<TtimeUnitSystem>();
    throw py::type_error("a time unit is a name or a foundation.units.TtimeUnit");
}

/// The conversion factor between two units of one kind, found by their names.
double ratioOf(const std::string& from, const std::string& to) {
    const Tstring fromName(from.c_str()), toName(to.c_str());
    Tunit linearFrom, linearTo;
    // Length names are tried first. A length `from` with a `to` that is not a length raises,
    // rather than falling through to angles.
    if (TunitNames::setFromName(fromName, linearFrom)) {
        if (!TunitNames::setFromName(toName, linearTo))
            throw py::value_error("\"" + to + "\" is not a length unit like \"" + from + "\"");
        // The factor is one `from` taken into the default length unit and then expressed in `to`,
        // so multiplying a value by it converts the value.
        return linearTo.convertToCurrent(linearFrom.convertToDflt(1.0));
    }
    TangleUnit angleFrom, angleTo;
    // Angle names are tried only when `from` is not a length name, and they work the same way.
    if (TunitNames::setFromName(fromName, angleFrom)) {
        if (!TunitNames::setFromName(toName, angleTo))
            throw py::value_error("\"" + to + "\" is not an angle unit like \"" + from + "\"");
        return angleTo.convertToCurrent(angleFrom.convertToDflt(1.0));
    }
    // `from` names neither kind, so the error is about `from` whatever `to` is.
    throw py::value_error("unknown unit \"" + from + "\"");
}

} // namespace

void bindUnits(py::module_& parent) {
    py::module_ m = parent.def_submodule("units", "Units and animation time");

    // These members are the values timeUnitOf accepts besides names.
    py::enum_<TtimeUnitSystem>(m, "TtimeUnit", "The animation time units.")
        .value("HOURS", kTimeHours)
        .value("MINUTES", kTimeMinutes)
        .value("SECONDS", kTimeSeconds)
        .value("MILLISECONDS", kTimeMilliseconds)
        .value("FRAMES15", kTimeFrames15)
        .value("FRAMES24", kTimeFrames24)
        .value("FRAMES25", kTimeFrames25)
        .value("FRAMES30", kTimeFrames30)
        .value("FRAMES48", kTimeFrames48)
        .value("FRAMES50", kTimeFrames50)
        .value("FRAMES60", kTimeFrames60)
        .value("FRAMES23976", kTimeFrames23976)
        .value("FRAMES2997", kTimeFrames2997)
        .value("FRAMES2997DROP", kTimeFrames2997Drop)
        .value("FRAMES5994", kTimeFrames5994)
        .value("FRAMES5994DROP", kTimeFrames5994Drop);

    m.def(
        "convert",
        [](const py::object& value, const std::string& from, const std::string& to) {
            const double factor = ratioOf(from, to);
            // Arrays are multiplied through NumPy, which returns a new array and leaves the input
            // unchanged.
            if (py::isinstance<py::array>(value))
                return py::object(value.attr("__mul__")(factor));
            if (!py::isinstance<py::float_>(value) && !py::isinstance<py::int_>(value))
                throw py::type_error("value must be a number or a numpy.ndarray");
            // Ints and floats both come back as float; for example, 3 with a factor of 2.5 gives
            // 7.5.
            return py::object(py::float_(value.cast<double>() * factor));
        },
        py::arg("value"), py::arg("from_unit"), py::arg("to_unit"),
        "`value` in length or angle unit `from_unit` expressed in `to_unit`.");
    m.def(
        "convert_time",
        [](double value, const py::object& from, const py::object& to) {
            // from_unit and to_unit may each be a name or a TtimeUnit member.
            return TanimTime::convertFromUnitToUnit(value, timeUnitOf(from), timeUnitOf(to));
        },
        py::arg("value"), py::arg("from_unit"), py::arg("to_unit"));
    m.def(
        "time_unit", [](const std::string& name) { return timeUnitNamed(name); }, py::arg("name"),
        "The time unit of a name as the library names it (\"24fps\", \"hours\"...).");

    // seconds divides ticks by 6000, so 9000 ticks are 1.5 s. Only __lt__ and __le__ are bound,
    // and Python answers a > b and a >= b by reflecting them as b < a and b <= a.
    py::class_<TanimTime>(m, "TanimTime", "An animation time, in ticks of 1/6000 s.")
        .def(py::init<>())
        .def(py::init([](long long ticks) {
                 // The tick count is checked against the 32-bit range before it is narrowed, so an
                 // out-of-range Python int raises instead of wrapping.
                 if (ticks < INT32_MIN || ticks > INT32_MAX)
                     throw py::value_error("ticks must fit 32 bits");
                 return TanimTime(static_cast<long>(ticks));
             }),
             py::arg("ticks"))
        .def(py::init([](double value, const py::object& unit) {
                 // value is read in unit, which may be a name or a TtimeUnit member.
                 return TanimTime(value, timeUnitOf(unit));
             }),
             py::arg("value"), py::arg("unit"))
        .def_property_readonly("ticks", &TanimTime::inTicks)
        .def_property_readonly("seconds", [](const TanimTime& t) { return t.inTicks() / 6000.0; })
        .def(
            "value",
            [](const TanimTime& t, const py::object& unit) {
                return t.valueInThisUnit(timeUnitOf(unit));
            },
            py::arg("unit"))
        .def(
            "frame",
            [](const TanimTime& t, const py::object& unit) {
                return t.frameNumber(timeUnitOf(unit));
            },
            py::arg("unit"))
        .def(
            "smpte",
            [](const TanimTime& t, const py::object& unit) {
                // The result of valueInSmpteUnit is dereferenced and copied into a std::string,
                // which is returned to Python as a str.
                return std::string(*t.valueInSmpteUnit(timeUnitOf(unit)));
            },
            py::arg("unit"), "The SMPTE text hh:mm:ss:ff in a frame unit.")
        .def("__add__", [](const TanimTime& a, const TanimTime& b) { return a + b; })
        .def("__sub__", [](const TanimTime& a, const TanimTime& b) { return a - b; })
        .def("__mul__", [](const TanimTime& a, double f) { return a * f; })
        .def("__eq__", [](const TanimTime& a, const TanimTime& b) { return a == b; })
        .def("__lt__", [](const TanimTime& a, const TanimTime& b) { return a < b; })
        .def("__le__", [](const TanimTime& a, const TanimTime& b) { return a <= b; })
        .def("__hash__", [](const TanimTime& a) { return a.inTicks(); })
        .def("__int__", &TanimTime::inTicks)
        .def("__repr__",
             [](const TanimTime& t) { return "TanimTime(" + std::to_string(t.inTicks()) + ")"; });
}

} // namespace foundation::python
