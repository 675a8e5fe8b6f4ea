// A thin wrapper so that <regex.h> stays inside the platform layer. The C library compiles and
// matches in the calling thread's locale; in a UTF-8 locale "." no longer matches a byte that
// is not part of a valid sequence, so both are done in the "C" locale, switched for this thread
// only and restored afterwards.
#include "foundation/platform/regexp.h"

#include <locale.h>
#include <regex.h>

#include <vector>

namespace foundation::platform {

namespace {

// The "C" locale, made once; null when it cannot be had (then the thread's locale is used).
locale_t byteLocale() {
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

class ByteLocaleScope {
public:
    ByteLocaleScope() : fPrevious(byteLocale() ? uselocale(byteLocale()) : nullptr) {}
    ~ByteLocaleScope() {
        if (fPrevious)
            uselocale(fPrevious);
    }
    ByteLocaleScope(const ByteLocaleScope&) = delete;
    ByteLocaleScope& operator=(const ByteLocaleScope&) = delete;

private:
    locale_t fPrevious;
};

} // namespace

int regexpMatch(const char* expression, const char* text, size_t length, RegexpSpan* spans,
                size_t maxSpans, size_t& groups) {
    ByteLocaleScope scope;
    regex_t compiled;
    if (regcomp(&compiled, expression, REG_EXTENDED) != 0)
        return -1;
    groups = compiled.re_nsub;
    // REG_STARTEND bounds the text by span 0 instead of its first NUL.
    std::vector<regmatch_t> matches(maxSpans > 0 ? maxSpans : 1);
    matches[0].rm_so = 0;
    matches[0].rm_eo = static_cast<regoff_t>(length);
    int status = regexec(&compiled, text, matches.size(), matches.data(), REG_STARTEND);
    regfree(&compiled);
    if (status != 0)
        return 0;
    for (size_t i = 0; i < maxSpans; ++i) {
        spans[i].start = matches[i].rm_so;
        spans[i].end = matches[i].rm_eo;
    }
    return 1;
}

} // namespace foundation::platform
