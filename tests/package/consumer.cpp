// A client of the installed library: everything through the umbrella header, checked at run
// time, with the resource texts found next to the installed library.
#include <foundation/foundation.h>

#include <cstdio>
#include <cstring>

// A client class joining the library's type system under one of its exception classes.
FOUNDATION_METACLASS(TconsumerException);
class TconsumerException : public TfailedException {
    FOUNDATION_TYPED_CLASS(TconsumerException)
    Texception* cache() const override { return nullptr; }
};
FOUNDATION_DEFINE_TYPED_CLASS(TconsumerException, "TconsumerException",
                              FOUNDATION_CREATOR(TconsumerException), 0, TfailedException)

namespace {
int failures = 0;
void check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "FAILED: %s\n", what);
        ++failures;
    }
}
} // namespace

int main() {
    Tstring a("consumer");
    Tstring b(a);
    b.append("!");
    check(std::strcmp(*a, "consumer") == 0 && std::strcmp(*b, "consumer!") == 0, "copy on write");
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
    Texception* made = Texception::construct(TconsumerExceptionTmeta);
    check(made && made->typeof() == TconsumerExceptionTmeta, "construct through the metaclass");
    delete static_cast<TconsumerException*>(made);
    Tint32Array numbers;
    for (int32_t i = 0; i < 100000; ++i)
        numbers.addLast(i);
    check(numbers.length() == 100000 && numbers[99999] == 99999, "array in mapped memory");
    TsortedStringArray names;
    names.insert("b");
    names.insert("a");
    check(names[0] == "a" && names.insert("a") == -1, "sorted strings");
    if (!failures)
        std::printf("package consumer: all checks passed\n");
    return failures ? 1 : 0;
}
