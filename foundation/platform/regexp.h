// POSIX extended regular expressions through the C library's regcomp and regexec, run in the
// "C" locale whatever the process's locale, so that they match bytes. One compiled form serves
// both the one-shot match of the strings and the compiled expressions of client code.
#pragma once

#include <cstddef>
#include <string>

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

/// An extended regular expression compiled once and matched many times, in the "C" locale. A
/// compiled expression may be matched from several threads at once (the C library serialises
/// the use of one compiled expression); compiling again needs the caller's exclusive use.
class CompiledRegexp {
public:
    CompiledRegexp() noexcept = default;
    ~CompiledRegexp();
    CompiledRegexp(const CompiledRegexp&) = delete;
    CompiledRegexp& operator=(const CompiledRegexp&) = delete;

    /// Compiles `expression` (dropping what was compiled before): 0, or -1 with the C library's
    /// reason in `message`.
    int compile(const char* expression, std::string& message);
    /// Whether an expression is compiled.
    bool isCompiled() const noexcept { return fCompiled != nullptr; }
    /// The number of parenthesised groups of the compiled expression.
    size_t groups() const noexcept;
    /// Searches the `length` bytes at `text` (NUL bytes included) from offset `from`, where "^"
    /// matches only when `from` is 0; fills up to `maxSpans` spans with offsets from `text`.
    /// 1 when it matches, 0 when not (or nothing is compiled).
    int match(const char* text, size_t length, size_t from, RegexpSpan* spans,
              size_t maxSpans) const;

private:
    void release() noexcept;

    void* fCompiled = nullptr; // a regex_t, kept out of this header
};

} // namespace foundation::platform
