// A thin wrapper so that <regex.h> stays inside the platform layer. The C library compiles and
// matches in the calling thread's locale; in a UTF-8 locale "." no longer matches a byte that
// is not part of a valid sequence, so both are done in the "C" locale, switched for this thread
// only and restored afterwards.
#include "foundation/platform/regexp.h"

#include <locale.h>
#include <regex.h>

#include <string>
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

CompiledRegexp::~CompiledRegexp() {
    release();
}

void CompiledRegexp::release() noexcept {
    if (!fCompiled)
        return;
    regfree(static_cast<regex_t*>(fCompiled));
    delete static_cast<regex_t*>(fCompiled);
    fCompiled = nullptr;
}

int CompiledRegexp::compile(const char* expression, std::string& message) {
    release();
    ByteLocaleScope scope;
    auto* compiled = new regex_t;
    if (const int code = regcomp(compiled, expression, REG_EXTENDED)) {
        char text[256];
        regerror(code, compiled, text, sizeof text);
        message = text;
        delete compiled;
        return -1;
    }
    fCompiled = compiled;
    return 0;
}

size_t CompiledRegexp::groups() const noexcept {
    return fCompiled ? static_cast<const regex_t*>(fCompiled)->re_nsub : 0;
}

int CompiledRegexp::match(const char* text, size_t length, size_t from, RegexpSpan* spans,
                          size_t maxSpans) const {
    if (!fCompiled || from > length)
        return 0;
    ByteLocaleScope scope;
    // REG_STARTEND bounds the text by span 0 instead of its first NUL.
    std::vector<regmatch_t> matches(maxSpans > 0 ? maxSpans : 1);
    matches[0].rm_so = static_cast<regoff_t>(from);
    matches[0].rm_eo = static_cast<regoff_t>(length);
    const int flags = REG_STARTEND | (from > 0 ? REG_NOTBOL : 0);
    if (regexec(static_cast<const regex_t*>(fCompiled), text, matches.size(), matches.data(),
                flags) != 0)
        return 0;
    for (size_t i = 0; i < maxSpans; ++i) {
        spans[i].start = matches[i].rm_so;
        spans[i].end = matches[i].rm_eo;
    }
    return 1;
}

int regexpMatch(const char* expression, const char* text, size_t length, RegexpSpan* spans,
                size_t maxSpans, size_t& groups) {
    CompiledRegexp compiled;
    std::string message;
    if (compiled.compile(expression, message) != 0)
        return -1;
    groups = compiled.groups();
    return compiled.match(text, length, 0, spans, maxSpans);
}

} // namespace foundation::platform
