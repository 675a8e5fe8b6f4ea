// Helpers shared by the number-text and formatting sources of Tstring.
#pragma once

#include <foundation/string/Tstring.h>

#include <cstdarg>
#include <cstddef>

namespace foundation::detail {

/// Digits in the integer part of |x|: 1 + floor(log10(floor|x|)) when that is positive and
/// finite, else 1.
int integerDigits(double x) noexcept;

/// Precision beyond which "%lg" prints nothing more: a double's exact decimal expansion has
/// fewer significant digits than this.
constexpr int kMaxDoubleDigits = 800;

/// Appends `format` expanded with printf rules to `out`, however long the result.
void appendPrintf(Tstring& out, const char* format, ...) __attribute__((format(printf, 2, 3)));

/// A malloc'd copy of `text` (free it with free), or null for null text or exhausted memory.
char* duplicateText(const char* text);

/// One argument of the positional formatter.
struct FormatArgument {
    enum Kind { kNone, kString, kResource, kInt, kDouble } kind = kNone;
    int number = 0; // the argument's number, from 1

    const Tstring* string = nullptr;
    const TstringId* resource = nullptr;
    int integer = 0;
    double real = 0.0;
};

/// Where the positional formatter takes its arguments from, in argument-number order.
class FormatArgumentSource {
public:
    /// Fills `arg.string`, `arg.resource`, `arg.integer` or `arg.real` as `arg.kind` says.
    virtual void next(FormatArgument& arg) = 0;

protected:
    ~FormatArgumentSource() = default;
};

/// Expands a caret pattern into `out` (see Tstring::format), reading arguments from `source`.
void formatPositional(Tstring& out, const char* pattern, size_t length,
                      FormatArgumentSource& source);

/// Refuses regular expressions whose compiled form would be huge (nested bounded repetitions)
/// or whose matching can take exponential time (back-references).
bool regexpIsTractable(const char* expression) noexcept;

/// The highest argument number the formatter accepts; larger numbers are ignored directives.
constexpr int kMaxFormatArgument = 255;

/// The largest width or precision the formatter honours; larger ones are cut to it.
constexpr int kMaxFormatWidth = 4096;

} // namespace foundation::detail
