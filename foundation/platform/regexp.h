// POSIX extended regular expressions through the C library's regcomp and regexec, run in the
// "C" locale whatever the process's locale, so that they match bytes.
#pragma once

#include <cstddef>

namespace foundation::platform {

/// Start and end offsets of one match; -1 for a group that did not take part.
struct RegexpSpan {
    long start;
    long end;
};

/// Compiles `expression` as an extended regular expression and runs it on the `length` bytes at
/// `text` (NUL bytes included), filling up to `maxSpans` spans (span 0 is the whole match).
/// Returns -1 when the expression does not compile, 0 when it does not match and 1 when it
/// matches; `groups` receives the number of parenthesised groups of a compiled expression.
/// Compilation and matching are done in the "C" locale: every byte is one character.
int regexpMatch(const char* expression, const char* text, size_t length, RegexpSpan* spans,
                size_t maxSpans, size_t& groups);

} // namespace foundation::platform
