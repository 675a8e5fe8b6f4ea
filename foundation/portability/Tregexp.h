// Regular expressions compiled once and matched many times, for client code: POSIX extended
// expressions over bytes, with the offsets and texts of every parenthesised group. The engine
// and the screen against runaway expressions are those of Tstring::matchesRegexp (the C
// library's regcomp and regexec in the "C" locale, behind the platform layer), so an expression
// behaves the same in both; what this class adds is keeping the compiled form, search semantics
// (a match anywhere, not the whole string) and any number of groups.
#pragma once

#include <foundation/core/api.h>
#include <foundation/string/Tstring.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

/// One match of a Tregexp in a text: span 0 is the whole match, span i (1 to groups()) group i.
class FOUNDATION_API TregexpMatch {
public:
    /// The number of spans: the groups of the expression plus one; 0 before a match.
    size_t count() const noexcept { return fSpans.size(); }
    /// Whether span `i` took part in the match (false for i beyond count()).
    bool matched(size_t i) const noexcept { return i < fSpans.size() && fSpans[i].start >= 0; }
    /// The offset in the text where span `i` starts; -1 when it took no part.
    long start(size_t i) const noexcept { return matched(i) ? fSpans[i].start : -1; }
    /// The offset just past span `i`; -1 when it took no part.
    long end(size_t i) const noexcept { return matched(i) ? fSpans[i].end : -1; }
    /// The text of span `i` (NUL bytes included); empty when it took no part.
    Tstring text(size_t i) const;

private:
    friend class Tregexp;
    struct Span {
        long start;
        long end;
    };
    std::vector<Span> fSpans;
    Tstring fSubject; // holds the text the offsets refer to
};

/// A POSIX extended regular expression, compiled once. Matching is by bytes whatever the process
/// locale; "." does not match a NUL byte, a bracket such as "[^a]" does.
///
/// Threads: a compiled Tregexp may be used by several threads at once for searching; compile()
/// needs the caller's exclusive use.
class FOUNDATION_API Tregexp {
public:
    /// The result of compiling; the values are those of Tstring::TregexpStatus.
    enum Status : int32_t {
        kCompiled = 0, ///< ready to match
        kInvalid = -2, ///< not a valid extended expression (message() says why), or no expression
        kRefused = -3, ///< refused by the screen against runaway expressions (back-references,
                       ///< and the shapes on which the C library's search never ends or whose
                       ///< compiled form would be huge), as Tstring::matchesRegexp refuses it
    };

    /// An empty expression object: status kInvalid until compile().
    Tregexp();
    /// Compiles `expression` at once; see status().
    explicit Tregexp(const char* expression);
    ~Tregexp();
    Tregexp(Tregexp&&) noexcept;
    Tregexp& operator=(Tregexp&&) noexcept;
    Tregexp(const Tregexp&) = delete;
    Tregexp& operator=(const Tregexp&) = delete;

    /// Compiles `expression` (null counts as invalid), replacing what was compiled before. An
    /// expression with a NUL byte inside (a Tstring) is invalid: the C library would read it cut.
    Status compile(const char* expression);
    Status compile(const Tstring& expression);
    /// The result of the last compile.
    Status status() const noexcept { return fStatus; }
    /// Why the expression is invalid (the C library's words) or refused; empty when compiled.
    const Tstring& message() const noexcept { return fMessage; }
    /// The expression as given to the last compile.
    const Tstring& expression() const noexcept { return fExpression; }
    /// The number of parenthesised groups; 0 unless compiled.
    size_t groups() const noexcept;

    /// Searches `text` from offset `from` for the leftmost-longest match; "^" matches at offset
    /// 0 only. 1 when found (`match` filled, offsets counted from the start of `text`), 0 when
    /// not (`match` emptied), -1 when nothing is compiled or `from` is beyond the text.
    int search(const Tstring& text, TregexpMatch& match, size_t from = 0) const;
    /// Whether the whole of `text` is a match (as Tstring::matchesRegexp reads an unanchored
    /// expression); false when nothing is compiled.
    bool matchesWhole(const Tstring& text) const;

private:
    Status fStatus = kInvalid;
    Tstring fExpression;
    Tstring fMessage;
    class Compiled; // the platform layer's compiled form
    std::unique_ptr<Compiled> fCompiled;
};
