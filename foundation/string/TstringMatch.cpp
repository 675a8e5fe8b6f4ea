// Glob and regular-expression matching of Tstring. The glob matcher keeps a single backtrack
// point per star, which gives the same answers as trying every split recursively but in
// O(text x pattern) time; regular expressions are screened before compilation so that a
// hostile expression cannot exhaust memory or time.
#include <foundation/string/Tstring.h>

#include "foundation/platform/regexp.h"
#include "foundation/string/TstringPrivate.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The text [s, se) against the pattern [p, pe); both may hold NUL bytes, which match only
// themselves.
bool globMatch(const char* s, const char* se, const char* p, const char* pe) {
    const char* starPattern = nullptr; // pattern just after the last star
    const char* starText = nullptr;    // text position that star currently stops at
    for (;;) {
        if (p != pe && *p == '*') {
            while (p != pe && *p == '*')
                ++p;
            if (p == pe)
                return true; // a trailing star takes the rest at once
            starPattern = p;
            starText = s;
            continue;
        }
        bool matched = false;
        const char* nextPattern = p;
        if (p == pe) {
            if (s == se)
                return true;
        } else if (*p == '?') {
            matched = s != se;
            nextPattern = p + 1;
        } else if (*p == '\\') {
            if (p + 1 == pe) {
                // A backslash at the end of the pattern matches the end of the text.
                if (s == se)
                    return true;
            } else {
                matched = s != se && *s == p[1];
                nextPattern = p + 2;
            }
        } else {
            matched = s != se && *s == *p;
            nextPattern = p + 1;
        }
        if (matched) {
            ++s;
            p = nextPattern;
            continue;
        }
        if (!starPattern || starText == se)
            return false;
        s = ++starText;
        p = starPattern;
    }
}

} // namespace

bool Tstring::matches(const char* pattern) const noexcept {
    return matchesGlob(pattern, pattern ? std::strlen(pattern) : 0);
}

bool Tstring::matches(const Tstring& pattern) const noexcept {
    return matchesGlob(*pattern, pattern.size());
}

bool Tstring::matchesGlob(const char* pattern, unsigned long patternLength) const noexcept {
    const char* text = **this;
    const unsigned long length = size();
    if (length == 0 || patternLength == 0)
        return length == 0 && patternLength == 0;
    return globMatch(text, text + length, pattern, pattern + patternLength);
}

bool Tstring::isWildCard() const noexcept {
    return index('*') >= 0 || index('?') >= 0;
}

namespace foundation::detail {

namespace {

// Where a bracket expression that opens at e[i] ends (the index of its ']', or n).
size_t skipBracket(const char* e, size_t i, size_t n) {
    size_t j = i + 1;
    if (j < n && e[j] == '^')
        ++j;
    if (j < n && e[j] == ']')
        ++j;
    while (j < n && e[j] != ']') {
        if (e[j] == '[' && j + 1 < n && (e[j + 1] == ':' || e[j + 1] == '.' || e[j + 1] == '=')) {
            char kind = e[j + 1];
            j += 2;
            while (j + 1 < n && !(e[j] == kind && e[j + 1] == ']'))
                ++j;
            j += 2;
        } else {
            ++j;
        }
    }
    return j < n ? j : n;
}

// Reads an interval "{m}", "{m,}", "{m,n}" or "{,n}" opening at e[i]; false when the brace is a
// literal. {m,} yields high = m + 1: m copies and a star.
bool readInterval(const char* e, size_t i, size_t n, double& low, double& high, size_t& end,
                  bool* unbounded = nullptr) {
    size_t j = i + 1;
    low = 0;
    bool digits = false;
    for (; j < n && e[j] >= '0' && e[j] <= '9'; ++j, digits = true)
        low = low * 10 + (e[j] - '0');
    high = low;
    bool comma = j < n && e[j] == ',';
    if (comma) {
        bool upper = false;
        high = 0;
        for (++j; j < n && e[j] >= '0' && e[j] <= '9'; ++j, upper = true)
            high = high * 10 + (e[j] - '0');
        if (!upper)
            high = low + 1;
        if (unbounded)
            *unbounded = !upper;
    } else if (unbounded) {
        *unbounded = false;
    }
    if (!(digits || comma) || j >= n || e[j] != '}')
        return false;
    end = j;
    return true;
}

} // namespace

bool regexpIsTractable(const char* e) noexcept {
    // Each rule below stands for shapes measured against the C library (time and memory of
    // regcomp and regexec on short texts); what it does not name compiles and matches at once.
    // - Repetitions are expanded by copying their operand ({m,n} makes max(m,n) copies, "+" one
    //   more), so nested repetitions multiply. Copies cost more than their number: a{1,2000}
    //   takes 0.3 s and 110 MB, a{0,5000} 4 s and 680 MB. Budget: 2048 copied nodes, 20000 nodes.
    // - A repeated group that can match nothing is copied at a steeper cost still: (a?){1,100}
    //   0.25 s and 48 MB, (a?){1,150} 1.4 s, (a?){1,300} more than 6 s. Budget: 100 optional
    //   copies of such groups in the whole expression. Groups that always consume text, such as
    //   (ab){1,1000}, only count as copies.
    // - An unbounded repetition (*, +, {m,}) of a group with an alternative that can match
    //   nothing, a later one that cannot, and a later one again that can, (x?|a|y?)* or
    //   (a|x?|b|y?)+, never ends its sub-match search on "a". Neither (x?|y?|a)* nor (a|x?|y?)*
    //   nor any bounded repetition of them does; nor (a*|b*)+ or x(a*|b?)?y.
    // - A repeated group that holds an anchor, (^a|)+ on "aa", has the same endless search; such
    //   an anchor can match at one place only, so refusing it costs nothing real.
    // - Quantified groups nested five deep with intervals between, ((((((a*){2,3})*){2,3})*)...,
    //   compile for more than 6 s: quantified groups nest at most four deep.
    // - Back-references are not extended syntax, and matching them is exponential.
    constexpr double kNodeLimit = 20000;
    constexpr double kCopyLimit = 2048;
    constexpr double kOptionalGroupLimit = 100;
    constexpr size_t kMaxDepth = 200; // groups compile recursively: keep the stack safe
    constexpr int kMaxQuantifierDepth = 4;
    struct Frame {
        double nodes = 0;      // expanded nodes of the group so far
        double groups = 0;     // group nodes among them
        double lastNodes = 0;  // nodes of the last atom, the operand of a repetition
        double lastGroups = 0; // group nodes of the last atom
        int depth = 0;         // deepest quantifier nesting inside the group
        int lastDepth = 0;     // quantifier nesting of the last atom
        // The order of alternatives that can and cannot match the empty string.
        bool sawNullable = false;         // an earlier alternative can match the empty string
        bool sawNonNullAfter = false;     // and a later one cannot
        bool nullableNonNullable = false; // then a later one again can: the endless shape
        bool anyNullable = false;
        bool prefixNullable = true; // the items of this alternative before the last one
        bool lastNullable = true;   // the last item (true while the alternative is empty)
        bool ambiguous = false;     // holds such a group, here or nested
        bool lastAmbiguous = false; // the last atom is such a group
        bool anchored = false;      // holds ^ or $, here or in a group inside
        bool lastAnchored = false;  // the last atom is a group that holds one
        void endAlternative() {
            bool nullable = prefixNullable && lastNullable;
            if (nullable) {
                if (sawNonNullAfter)
                    nullableNonNullable = true;
                sawNullable = anyNullable = true;
            } else if (sawNullable) {
                sawNonNullAfter = true;
            }
        }
    };
    std::vector<Frame> frames(1);
    double copied = 0, optionalGroups = 0;
    size_t n = std::strlen(e);
    for (size_t i = 0; i < n; ++i) {
        double atomNodes = 1, atomGroups = 0;
        int atomDepth = 0;
        bool atomNullable = false, atomAmbiguous = false, atomAnchored = false;
        bool quantifier = e[i] == '*' || e[i] == '+' || e[i] == '?';
        bool makesNullable = e[i] == '*' || e[i] == '?';
        bool unbounded = e[i] == '*' || e[i] == '+';
        bool repeats = e[i] != '?';
        if (e[i] == '{') {
            double low, high;
            size_t end;
            quantifier = readInterval(e, i, n, low, high, end, &unbounded);
            makesNullable = quantifier && low == 0;
            repeats = quantifier && high > 1;
        }
        if (quantifier) {
            Frame& top = frames.back();
            if ((unbounded && top.lastAmbiguous) || (repeats && top.lastAnchored) ||
                ++top.lastDepth > kMaxQuantifierDepth)
                return false;
            top.lastNullable = top.lastNullable || makesNullable;
            top.depth = std::max(top.depth, top.lastDepth);
        }
        switch (e[i]) {
        case '\\':
            // Back-references make matching exponential, and POSIX leaves them out of extended
            // expressions: refuse them.
            if (i + 1 < n && e[i + 1] >= '1' && e[i + 1] <= '9')
                return false;
            if (i + 1 < n)
                ++i;
            break;
        case '[': i = skipBracket(e, i, n); break;
        case '(':
            if (frames.size() > kMaxDepth)
                return false;
            frames.emplace_back();
            continue;
        case ')':
            if (frames.size() > 1) {
                Frame& inner = frames.back();
                inner.endAlternative();
                atomNodes = inner.nodes + 1;
                atomGroups = inner.groups + 1;
                atomDepth = inner.depth;
                atomNullable = inner.anyNullable;
                atomAmbiguous = inner.ambiguous || inner.nullableNonNullable;
                atomAnchored = inner.anchored;
                frames.pop_back();
                frames.back().ambiguous = frames.back().ambiguous || atomAmbiguous;
                frames.back().anchored = frames.back().anchored || atomAnchored;
            }
            break;
        case '{':
        case '+': {
            double low = 1, high = 2;
            size_t end = i;
            if (e[i] == '{' && !readInterval(e, i, n, low, high, end))
                break; // a literal brace
            Frame& top = frames.back();
            double copies = std::max({low, high, 1.0});
            copied += top.lastNodes * (copies - 1);
            if (top.lastNullable)
                optionalGroups += top.lastGroups * std::max(high - low, 0.0);
            top.nodes += top.lastNodes * (copies - 1);
            top.groups += top.lastGroups * (copies - 1);
            top.lastNodes *= copies;
            top.lastGroups *= copies;
            if (top.nodes > kNodeLimit || copied > kCopyLimit ||
                optionalGroups > kOptionalGroupLimit)
                return false;
            i = end;
            continue;
        }
        case '|': {
            Frame& top = frames.back();
            top.endAlternative();
            top.prefixNullable = top.lastNullable = true;
            top.lastAmbiguous = top.lastAnchored = false;
            continue;
        }
        case '^':
        case '$':
            // An anchor is no atom: a quantifier after it still applies to what came before.
            frames.back().anchored = true;
            continue;
        case '*':
        case '?': continue;
        default: break;
        }
        Frame& top = frames.back();
        top.prefixNullable = top.prefixNullable && top.lastNullable;
        top.lastNullable = atomNullable;
        top.lastAmbiguous = atomAmbiguous;
        top.lastAnchored = atomAnchored;
        top.lastNodes = atomNodes;
        top.lastGroups = atomGroups;
        top.lastDepth = atomDepth;
        top.depth = std::max(top.depth, atomDepth);
        top.nodes += atomNodes;
        top.groups += atomGroups;
        if (top.nodes > kNodeLimit)
            return false;
    }
    double nodes = 0;
    for (const Frame& f : frames)
        nodes += f.nodes;
    return nodes <= kNodeLimit;
}

} // namespace foundation::detail

int Tstring::matchesRegexp(const char* expression, Tstring* g1, Tstring* g2, Tstring* g3,
                           Tstring* g4, Tstring* g5, Tstring* g6, Tstring* g7, Tstring* g8,
                           Tstring* g9) const {
    TregexpStatus status;
    return matchesRegexp(expression, status, g1, g2, g3, g4, g5, g6, g7, g8, g9);
}

int Tstring::matchesRegexp(const Tstring& expression, Tstring* g1, Tstring* g2, Tstring* g3,
                           Tstring* g4, Tstring* g5, Tstring* g6, Tstring* g7, Tstring* g8,
                           Tstring* g9) const {
    TregexpStatus status;
    return matchesRegexp(expression, status, g1, g2, g3, g4, g5, g6, g7, g8, g9);
}

int Tstring::matchesRegexp(const Tstring& expression, TregexpStatus& status, Tstring* g1,
                           Tstring* g2, Tstring* g3, Tstring* g4, Tstring* g5, Tstring* g6,
                           Tstring* g7, Tstring* g8, Tstring* g9) const {
    // The C library's compiler reads a NUL-terminated expression: one with a NUL inside cannot
    // be given to it whole, and cutting it would match something else.
    if (std::strlen(*expression) != expression.size()) {
        status = kRegexpInvalid;
        return 0;
    }
    return matchesRegexp(*expression, status, g1, g2, g3, g4, g5, g6, g7, g8, g9);
}

int Tstring::matchesRegexp(const char* expression, TregexpStatus& status, Tstring* g1, Tstring* g2,
                           Tstring* g3, Tstring* g4, Tstring* g5, Tstring* g6, Tstring* g7,
                           Tstring* g8, Tstring* g9) const {
    status = kRegexpInvalid;
    if (!expression)
        return 0;
    size_t length = std::strlen(expression);
    // A final "$" anchors unless a backslash escapes it (an odd run of backslashes).
    size_t backslashes = 0;
    while (length >= 2 + backslashes && expression[length - 2 - backslashes] == '\\')
        ++backslashes;
    bool anchored = (length > 0 && expression[0] == '^') ||
                    (length > 0 && expression[length - 1] == '$' && backslashes % 2 == 0);
    std::string wrapped;
    if (!anchored) {
        wrapped.reserve(length + 2);
        wrapped.append("^").append(expression, length).append("$");
        expression = wrapped.c_str();
    }
    if (!foundation::detail::regexpIsTractable(expression)) {
        status = kRegexpRefused;
        return 0;
    }
    foundation::platform::RegexpSpan spans[10];
    size_t groups = 0;
    // A receiver may be this very string: hold the block so the text stays put while they fill.
    Tstring subject(*this);
    const char* text = *subject;
    const unsigned textLength = subject.size(); // NUL bytes inside are text like any other
    int found = foundation::platform::regexpMatch(expression, text, textLength, spans, 10, groups);
    if (found < 0)
        return 0; // kRegexpInvalid
    status = kRegexpNoMatch;
    if (found == 0)
        return 0;
    // "^a|b$" anchors only its outer alternatives; the wrapped form promises a whole-string
    // match, so insist that the match covers the text.
    if (!anchored && (spans[0].start != 0 || spans[0].end != static_cast<long>(textLength)))
        return 0;
    status = kRegexpMatched;
    Tstring* receivers[9] = {g1, g2, g3, g4, g5, g6, g7, g8, g9};
    for (size_t i = 0; i < groups && i < 9 && receivers[i]; ++i) {
        const foundation::platform::RegexpSpan& span = spans[i + 1];
        if (span.start < 0)
            receivers[i]->clear();
        else
            receivers[i]->set(text + span.start, static_cast<unsigned long>(span.end - span.start));
    }
    return groups > 0 ? static_cast<int>(groups) : 1;
}
