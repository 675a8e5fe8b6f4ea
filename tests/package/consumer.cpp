// A client of the installed library: everything through the umbrella header, checked at run
// time, with the resource texts found next to the installed library.
#include <foundation/foundation.h>

#include <cmath>
#include <cstdio>
#include <cstring>

// A client class joining the library's type system under one of its exception classes.
FOUNDATION_METACLASS(TconsumerException);
// Returns no cache, unlike the library's TmemoryException, whose cache the check in main expects
// to be non-null.
class TconsumerException : public TfailedException {
    FOUNDATION_TYPED_CLASS(TconsumerException)
    Texception* cache() const override { return nullptr; }
};
// No creator is given, which is why constructing it through the metaclass yields null further on.
FOUNDATION_DEFINE_TYPED_CLASS(TconsumerException, "TconsumerException", nullptr, 0,
                              TfailedException)

// A client hierarchy whose concrete class is made through its metaclass.
FOUNDATION_METACLASS(Tshape);
// The root of a small hierarchy; Tshape has no creator, while Tcircle has one.
class Tshape {
    FOUNDATION_TYPED_ROOT_CLASS(Tshape)
    virtual ~Tshape() = default;
};
FOUNDATION_DEFINE_TYPED_CLASS(Tshape, "Tshape", nullptr, 0)

FOUNDATION_METACLASS(Tcircle);
class Tcircle : public Tshape {
    FOUNDATION_TYPED_CLASS(Tcircle)
};
// The creator lets Tshape::construct(TcircleTmeta) make a Tcircle.
FOUNDATION_DEFINE_TYPED_CLASS(Tcircle, "Tcircle", FOUNDATION_CREATOR(Tcircle), 0, Tshape)

namespace {
int failures = 0;
// Prints each failed check to stderr and counts it; main exits with 1 if any check failed.
void check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "FAILED: %s\n", what);
        ++failures;
    }
}
} // namespace

int main() {
    Tstring a("consumer");
    // b starts as a copy of a, and appending to b must leave a unchanged.
    Tstring b(a);
    b.append("!");
    check(std::strcmp(*a, "consumer") == 0 && std::strcmp(*b, "consumer!") == 0, "copy on write");
    // The first argument, 3, fills the ^1d slot and the second, "n", fills ^2s, so the pattern
    // yields "n/3".
    Tstring pattern("^2s/^1d"), out, name("n");
    out.format(&pattern, 3, &name);
    check(out == "n/3", "positional format");
    check(Tstring("a.iff").matches("*.iff"), "glob");
    check(Tstring("ab12").matchesRegexp("([a-z]+)[0-9]+") == 1, "regular expression");
    check(Tstring(TstringId(1720)) == "m", "resource text from the installed resource library");
    try {
        throw TmemoryException();
    } catch (const Texception& e) {
        check(e.cache() != nullptr, "exception cache");
    }
    check(TconsumerExceptionTmeta->isa(TexceptionTmeta) &&
              TconsumerExceptionTmeta->isa("TfailedException") &&
              Tmetaclass::findClass("TconsumerException") == TconsumerExceptionTmeta,
          "a client class in the library's type system");
    check(!Texception::construct(TconsumerExceptionTmeta), "exceptions are not made by metaclass");
    Tshape* made = Tshape::construct(TcircleTmeta);
    check(made && made->typeof() == TcircleTmeta, "construct through the metaclass");
    delete made;
    Tint32Array numbers;
    for (int32_t i = 0; i < 100000; ++i)
        numbers.addLast(i);
    check(numbers.length() == 100000 && numbers[99999] == 99999, "array in mapped memory");
    TsortedStringArray names;
    names.insert("b");
    names.insert("a");
    // Inserting a name that is already present returns -1, so the array keeps one "a".
    check(names[0] == "a" && names.insert("a") == -1, "sorted strings");
    // Notification and units through the inline paths, which reach the library's static data.
    struct Watcher : Tclient {
        int fHeard = 0;
        void serverModified(TclientServer*, const TserverMsg&) override { ++fHeard; }
    } watcher;
    Tunit::linearUnitChanged.addClient(&watcher, TtriggerMsgTmeta, nullptr);
    // Switching the UI unit fires linearUnitChanged, and 2.54 cm then reads as about 1 in the UI
    // unit.
    Tunit::setUI(Tunit::kInch);
    check(watcher.fHeard == 1 && Tlinear(2.54, Tunit::kCentiMeter).valueUI() > 0.999999,
          "unit trigger and conversion");
    // Restores centimetres and removes the watcher, so the local does not stay registered with the
    // static trigger.
    Tunit::setUI(Tunit::kCentiMeter);
    Tunit::linearUnitChanged.removeClient(&watcher);
    // 3723.5 s is 1 h, 2 min and 3.5 s, and the half second shows as frame 12.
    check(TanimTime(3723.5, kTimeSeconds).valueInSmpteUnit() == "01:02:03:12", "SMPTE text");
    // Geometry: the heavy functions are instantiated once inside the library and must be
    // exported for both precisions.
    TxformMatrix xform;
    // The point (1, 0, 0) is scaled by 2 to (2, 0, 0), turned a quarter turn about z to (0, 2, 0),
    // then moved by (1, 2, 3) to (1, 4, 3), which the check below expects.
    xform.translateTo(T4dDblVector(1, 2, 3));
    xform.rotateTo(TrotateXYZ(0, 0, 1.5707963267948966));
    xform.scaleTo(Tscale(2));
    const T4dDblMatrix m = xform.matrix();
    const T3dDblPoint moved = T3dDblPoint(1, 0, 0) * m;
    check(std::fabs(moved.x - 1) < 1e-12 && std::fabs(moved.y - 4) < 1e-12 &&
              std::fabs(moved.z - 3) < 1e-12,
          "transformation composed in the library");
    // A matrix times its inverse must give the identity; the float check allows a looser
    // tolerance.
    check((m * m.inverse()).equivalent(T4dDblMatrix(), 1e-12) &&
              (T4dFltMatrix(m) * T4dFltMatrix(m).inverse()).equivalent(T4dFltMatrix(), 1e-5f),
          "inversion in both precisions");
    TboundingBox box;
    box.expand(T4dDblPoint(T3dDblPoint(-1, -1, -1)));
    box.expand(T4dDblPoint(T3dDblPoint(1, 1, 1)));
    // The box spans -1 to 1 on each axis, and the unmoved point (1, 0, 0) lies inside it, so its
    // image must lie inside the transformed box.
    box.transformUsing(m);
    check(box.contains(T4dDblPoint(moved)) && !box.isNull(), "box transform");
    if (!failures)
        std::printf("package consumer: all checks passed\n");
    return failures ? 1 : 0;
}
