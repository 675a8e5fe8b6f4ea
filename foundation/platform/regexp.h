// POSIX extended regular expressions through the C library's regcomp and regexec.
#pragma once

#include <cstddef>

namespace foundation::platform {

/// Start and end offsets of one match; -1 for a group that did not take part.
struct RegexpSpan {
    long start;
    long end;
};

/// Compiles `expression` as an extended regular expression and runs it on `text`, filling up to
/// `maxSpans` spans (span 0 is the whole match). Returns -1 when the expression does not
/// compile, 0 when it does not match and 1 when it matches; `groups` receives the number of
/// parenthesised groups of a compiled expression.
int regexpMatch(const char* expression, const char* text, RegexpSpan* spans, size_t maxSpans,
                size_t& groups);

} // namespace foundation::platform
