// TargList: the argument list that typed data read their text form from. It is an ordered list of
// argument texts, made from a program's (argc, argv), from a command line split into words, or
// one argument at a time. Splitting follows the shell's simplest rules, so that values written
// as text can be given on a command line and read back: blanks separate words, double quotes
// group blanks into a word (and may stand inside a word), and a backslash makes a following
// double quote or backslash an ordinary character. Any other backslash is itself an ordinary
// character, so that paths with backslashes need no escaping.
#pragma once

#include <foundation/container/TstringArray.h>
#include <foundation/core/api.h>
#include <foundation/string/Tstring.h>

/// An ordered list of argument texts, read by index.
class FOUNDATION_API TargList {
public:
    /// No arguments.
    TargList() noexcept = default;
    /// The `argc` texts of `argv` (a null entry is taken as an empty argument; a negative count
    /// or a null `argv` gives no arguments).
    TargList(int argc, const char* const* argv);
    /// The words of `commandLine` (see split).
    explicit TargList(const char* commandLine);

    /// Appends one argument as it is.
    void append(const Tstring& argument);
    void append(const char* argument) { append(Tstring(argument)); }
    /// Appends the words of `commandLine`: blanks (space, tab, line feed, carriage return,
    /// vertical tab, form feed) separate words; a double quote starts or ends a quoted part, in
    /// which blanks belong to the word, and `""` is an empty word; a backslash before a double
    /// quote or a backslash stands for that character. An unclosed quote runs to the end. Null
    /// appends nothing.
    void split(const char* commandLine);
    /// Removes every argument.
    void clear() { fArguments.reset(); }

    /// The number of arguments.
    unsigned count() const noexcept { return fArguments.length(); }
    /// Argument `i`; the empty string beyond the end.
    const Tstring& operator[](unsigned i) const noexcept;
    /// The arguments from `from` to the end as one command line that splits back into them:
    /// separated by one blank, each quoted (with its double quotes and backslashes escaped) when
    /// it is empty or holds a blank, a double quote or a backslash.
    Tstring joined(unsigned from = 0) const;

private:
    TstringArray fArguments;
};
