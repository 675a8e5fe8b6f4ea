// A client of the installed library: everything through the umbrella header, checked at run
// time, with the resource texts found next to the installed library.
#include <foundation/foundation.h>

#include <cstdio>
#include <cstring>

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
    if (!failures)
        std::printf("package consumer: all checks passed\n");
    return failures ? 1 : 0;
}
