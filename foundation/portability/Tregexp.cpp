// Tregexp keeps the platform layer's compiled form of an expression that has passed the same
// screen as Tstring::matchesRegexp; the engine, the screen and the byte-wise locale are shared
// with it, not copied.
#include "foundation/portability/Tregexp.h"

#include "foundation/platform/regexp.h"
#include "foundation/string/TstringPrivate.h"

#include <cstring>
#include <string>

class Tregexp::Compiled : public foundation::platform::CompiledRegexp {};

Tstring TregexpMatch::text(size_t i) const {
    if (!matched(i))
        return Tstring();
    Tstring out;
    out.set(*fSubject + fSpans[i].start,
            static_cast<unsigned long>(fSpans[i].end - fSpans[i].start));
    return out;
}

Tregexp::Tregexp() = default;

Tregexp::Tregexp(const char* expression) {
    compile(expression);
}

Tregexp::~Tregexp() = default;
Tregexp::Tregexp(Tregexp&&) noexcept = default;
Tregexp& Tregexp::operator=(Tregexp&&) noexcept = default;

Tregexp::Status Tregexp::compile(const Tstring& expression) {
    if (std::strlen(*expression) != expression.size()) {
        fCompiled.reset();
        fExpression = expression;
        fMessage = "the expression holds a NUL byte";
        return fStatus = kInvalid;
    }
    return compile(*expression);
}

Tregexp::Status Tregexp::compile(const char* expression) {
    fCompiled.reset();
    fExpression = expression ? expression : "";
    fMessage.clear();
    if (!expression) {
        fMessage = "no expression";
        return fStatus = kInvalid;
    }
    if (!foundation::detail::regexpIsTractable(expression)) {
        fMessage = "refused: matching it could run away (a back-reference, or a repetition "
                   "that expands too far or whose search may never end)";
        return fStatus = kRefused;
    }
    auto compiled = std::make_unique<Compiled>();
    std::string why;
    if (compiled->compile(expression, why) != 0) {
        fMessage = why.c_str();
        return fStatus = kInvalid;
    }
    fCompiled = std::move(compiled);
    return fStatus = kCompiled;
}

size_t Tregexp::groups() const noexcept {
    return fCompiled ? fCompiled->groups() : 0;
}

int Tregexp::search(const Tstring& text, TregexpMatch& match, size_t from) const {
    match.fSpans.clear();
    match.fSubject = Tstring();
    if (!fCompiled || from > text.size())
        return -1;
    std::vector<foundation::platform::RegexpSpan> spans(fCompiled->groups() + 1);
    if (fCompiled->match(*text, text.size(), from, spans.data(), spans.size()) != 1)
        return 0;
    match.fSubject = text; // shares the block: the offsets stay valid whatever the caller does
    match.fSpans.reserve(spans.size());
    for (const foundation::platform::RegexpSpan& span : spans)
        match.fSpans.push_back({span.start, span.end});
    return 1;
}

bool Tregexp::matchesWhole(const Tstring& text) const {
    TregexpMatch match;
    // Leftmost-longest: when the whole text is a match, the search finds it.
    return search(text, match) == 1 && match.start(0) == 0 &&
           match.end(0) == static_cast<long>(text.size());
}
