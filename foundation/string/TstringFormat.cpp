// The positional message formatter. Directives name their argument by number ("^2s"), so a
// translated text can reorder its arguments; the first pass learns how each numbered argument
// is to be read and printed, the arguments are then read in number order and printed once, and
// the second pass splices their texts into the literal runs.
#include <foundation/string/Tstring.h>

#include "foundation/string/TstringPrivate.h"

#include <algorithm>
#include <cstdarg>
#include <vector>

namespace foundation::detail {
namespace {

struct Directive {
    enum Type { kCaret, kArgument, kNothing } type = kNothing;
    int number = 0;
    char conversion = 0;
    int width = 0;
    int precision = 0;
    size_t end = 0; // index just past the directive
};

inline bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Reads a decimal number at p[j], saturating at `limit` + 1.
int readNumber(const char* p, size_t length, size_t& j, int limit) {
    int value = 0;
    while (j < length && isDigit(p[j])) {
        if (value <= limit)
            value = value * 10 + (p[j] - '0');
        ++j;
    }
    return std::min(value, limit + 1);
}

// Parses the directive whose caret is at p[i].
Directive parseDirective(const char* p, size_t length, size_t i) {
    Directive d;
    size_t j = i + 1;
    if (j >= length) {
        d.end = length;
        return d;
    }
    if (p[j] == '^') {
        d.type = Directive::kCaret;
        d.end = j + 1;
        return d;
    }
    if (!isDigit(p[j])) {
        d.end = j + 1; // swallows the character after the caret
        return d;
    }
    d.number = readNumber(p, length, j, kMaxFormatArgument);
    if (j < length && p[j] == '(') {
        ++j;
        d.width = std::min(readNumber(p, length, j, kMaxFormatWidth), kMaxFormatWidth);
        if (j < length && p[j] == '.') {
            ++j;
            d.precision = std::min(readNumber(p, length, j, kMaxFormatWidth), kMaxFormatWidth);
        }
        while (j < length && p[j] != ')')
            ++j;
        if (j >= length) {
            // An unclosed width: the pattern ends inside the directive.
            d.end = length;
            return d;
        }
        ++j;
    }
    if (j >= length) {
        d.end = length;
        return d;
    }
    d.conversion = p[j];
    d.end = j + 1;
    bool known =
        d.conversion == 's' || d.conversion == 'r' || d.conversion == 'd' || d.conversion == 'f';
    if (known && d.number >= 1 && d.number <= kMaxFormatArgument)
        d.type = Directive::kArgument;
    return d;
}

void printArgument(Tstring& out, const Directive& spec, const FormatArgument& arg) {
    switch (spec.conversion) {
    case 's':
        if (arg.string)
            out.append(*arg.string);
        break;
    case 'r':
        if (arg.resource)
            out.append(*arg.resource);
        break;
    case 'd':
        if (spec.width > 0)
            appendPrintf(out, "%0*d", spec.width, arg.integer);
        else
            appendPrintf(out, "%d", arg.integer);
        break;
    case 'f': {
        int precision = std::min(spec.precision + integerDigits(arg.real), kMaxDoubleDigits);
        if (spec.width > 0)
            appendPrintf(out, "%- *.*lg", spec.width, precision, arg.real);
        else if (spec.precision > 0)
            appendPrintf(out, "%- .*lg", precision, arg.real);
        else
            appendPrintf(out, "%lg", arg.real);
        break;
    }
    default: break;
    }
}

} // namespace

void formatPositional(Tstring& out, const char* pattern, size_t length,
                      FormatArgumentSource& source) {
    // First pass: the last directive of each number decides how it is read and printed.
    std::vector<Directive> specs;
    int highest = 0;
    for (size_t i = 0; i < length;) {
        if (pattern[i] != '^') {
            ++i;
            continue;
        }
        Directive d = parseDirective(pattern, length, i);
        if (d.type == Directive::kArgument) {
            if (specs.size() <= static_cast<size_t>(d.number))
                specs.resize(static_cast<size_t>(d.number) + 1);
            specs[static_cast<size_t>(d.number)] = d;
            highest = std::max(highest, d.number);
        }
        i = d.end;
    }

    // Read the arguments in number order and print each once.
    std::vector<Tstring> texts(static_cast<size_t>(highest) + 1);
    for (int n = 1; n <= highest; ++n) {
        const Directive& spec = specs[static_cast<size_t>(n)];
        if (spec.type != Directive::kArgument)
            continue;
        FormatArgument arg;
        switch (spec.conversion) {
        case 's': arg.kind = FormatArgument::kString; break;
        case 'r': arg.kind = FormatArgument::kResource; break;
        case 'd': arg.kind = FormatArgument::kInt; break;
        default: arg.kind = FormatArgument::kDouble; break;
        }
        arg.number = n;
        source.next(arg);
        printArgument(texts[static_cast<size_t>(n)], spec, arg);
    }

    // Second pass: literal runs and the argument texts.
    size_t run = 0;
    for (size_t i = 0; i < length;) {
        if (pattern[i] != '^') {
            ++i;
            continue;
        }
        out.append(pattern + run, i - run);
        Directive d = parseDirective(pattern, length, i);
        if (d.type == Directive::kCaret)
            out.append("^", 1);
        else if (d.type == Directive::kArgument)
            out.append(texts[static_cast<size_t>(d.number)]);
        i = run = d.end;
    }
    out.append(pattern + run, length - run);
}

} // namespace foundation::detail

namespace {

// Reads the arguments of a variadic call, by the type each conversion expects.
class VariadicSource final : public foundation::detail::FormatArgumentSource {
public:
    explicit VariadicSource(va_list args) { va_copy(fArgs, args); }
    ~VariadicSource() { va_end(fArgs); }
    VariadicSource(const VariadicSource&) = delete;
    VariadicSource& operator=(const VariadicSource&) = delete;

    void next(foundation::detail::FormatArgument& arg) override {
        using Kind = foundation::detail::FormatArgument::Kind;
        switch (arg.kind) {
        case Kind::kString: arg.string = va_arg(fArgs, const Tstring*); break;
        case Kind::kResource: arg.resource = va_arg(fArgs, const TstringId*); break;
        case Kind::kInt: arg.integer = va_arg(fArgs, int); break;
        case Kind::kDouble: arg.real = va_arg(fArgs, double); break;
        case Kind::kNone: break;
        }
    }

private:
    va_list fArgs;
};

} // namespace

long Tstring::format(const Tstring* pattern, ...) {
    va_list args;
    va_start(args, pattern);
    Tstring result;
    {
        VariadicSource source(args);
        if (pattern)
            foundation::detail::formatPositional(result, **pattern, pattern->size(), source);
    }
    va_end(args);
    result.shrink();
    // The pattern may be this string: it was read in full before the swap.
    swap(result);
    return 0;
}

namespace {

// The typed arguments of a checked call: argument n is values[n - 1].
class ValueSource final : public foundation::detail::FormatArgumentSource {
public:
    ValueSource(const foundation::detail::TformatValue* values, const Tstring* texts)
        : fValues(values), fTexts(texts) {}
    void next(foundation::detail::FormatArgument& arg) override {
        const size_t i = static_cast<size_t>(arg.number - 1);
        const foundation::detail::TformatValue& value = fValues[i];
        arg.string = &fTexts[i];
        arg.resource = value.resource;
        arg.integer = static_cast<int>(value.integer);
        arg.real = value.kind == 'd' ? static_cast<double>(value.integer) : value.real;
    }

private:
    const foundation::detail::TformatValue* fValues;
    const Tstring* fTexts;
};

} // namespace

long Tstring::formatValues(const char* pattern, size_t length,
                           const foundation::detail::TformatValue* values, size_t count) {
    if (!pattern)
        return -1;
    // Every directive must name a given argument of a kind its conversion takes.
    for (size_t i = 0; i < length;) {
        if (pattern[i] != '^') {
            ++i;
            continue;
        }
        foundation::detail::Directive d = foundation::detail::parseDirective(pattern, length, i);
        if (d.type == foundation::detail::Directive::kArgument &&
            (static_cast<size_t>(d.number) > count ||
             !foundation::detail::formatFits(d.conversion, values[d.number - 1].kind)))
            return -1;
        i = d.end;
    }
    std::vector<Tstring> texts(count);
    for (size_t i = 0; i < count; ++i) {
        if (values[i].string)
            texts[i] = *values[i].string;
        else if (values[i].text)
            texts[i] = values[i].text;
    }
    ValueSource source(values, texts.data());
    Tstring result;
    foundation::detail::formatPositional(result, pattern, length, source);
    result.shrink();
    swap(result);
    return 0;
}
