// Fuzzes the positional caret formatter. The input is a pattern, a NUL, then a pool of bytes from
// which the arguments are drawn as the formatter asks for them, so a directive can never read an
// argument that does not exist. Patterns that stay within the well-formed directive grammar are
// expanded independently and compared byte for byte; every pattern is held to a length bound, and
// the variadic Tstring::format is called with exactly the argument types the formatter asked for,
// which must give the same text.
#include <foundation/string/Tstring.h>

#include "foundation/string/TstringPrivate.h"
#include "fuzz/fuzzSupport.h"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <deque>
#include <limits>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace {

using foundation::detail::FormatArgument;
using foundation::detail::FuzzInput;
using foundation::detail::fuzzQuote;
using foundation::detail::fuzzReal;
using foundation::detail::fuzzView;
using Kind = FormatArgument::Kind;

// The resource numbers the texts are drawn from, with some gaps where no text exists.
constexpr int kFirstResource = 1660;
constexpr int kResourceCount = 101;

// Longest string argument the pool makes; long enough to cross the formatter's 256-byte buffer.
constexpr size_t kLongString = 4096;

// Most arguments the variadic call is generated for.
constexpr size_t kMaxVariadic = 4;

std::string kindName(Kind kind) {
    switch (kind) {
    case Kind::kString: return "s";
    case Kind::kResource: return "r";
    case Kind::kInt: return "d";
    case Kind::kDouble: return "f";
    case Kind::kNone: break;
    }
    return "none";
}

// Hands out argument values drawn from the fuzz input and remembers each one in order.
class PoolSource final : public foundation::detail::FormatArgumentSource {
public:
    explicit PoolSource(FuzzInput& pool) : fPool(pool) {}

    void next(FormatArgument& arg) override {
        switch (arg.kind) {
        case Kind::kString: arg.string = drawString(); break;
        case Kind::kResource: arg.resource = drawResource(); break;
        case Kind::kInt: arg.integer = static_cast<int>(static_cast<int32_t>(fPool.bits(4))); break;
        case Kind::kDouble: arg.real = drawDouble(); break;
        case Kind::kNone: break;
        }
        fGiven.push_back(arg);
    }

    const std::vector<FormatArgument>& given() const { return fGiven; }

private:
    const Tstring* drawString() {
        uint8_t selector = fPool.byte();
        if (selector % 8 == 0)
            return nullptr;
        if (selector % 8 == 7) {
            // A long run of one byte (possibly NUL) without spending much of the input.
            size_t length = 1 + fPool.bits(2) % kLongString;
            std::string text(length, static_cast<char>(fPool.byte()));
            fStrings.emplace_back(text.data(), static_cast<unsigned long>(text.size()));
        } else {
            std::string text = fPool.take(fPool.byte() % 48);
            fStrings.emplace_back(text.data(), static_cast<unsigned long>(text.size()));
        }
        return &fStrings.back();
    }

    const TstringId* drawResource() {
        uint8_t selector = fPool.byte();
        if (selector % 4 == 0)
            return nullptr;
        int32_t number = kFirstResource + fPool.byte() % kResourceCount;
        if (selector % 4 == 1)
            fIds.emplace_back("fuzz", number);
        else
            fIds.emplace_back(number);
        return &fIds.back();
    }

    double drawDouble() {
        switch (fPool.byte() % 16) {
        case 0: return std::numeric_limits<double>::quiet_NaN();
        case 1: return -std::numeric_limits<double>::quiet_NaN();
        case 2: return std::numeric_limits<double>::infinity();
        case 3: return -std::numeric_limits<double>::infinity();
        case 4: return DBL_MAX;
        case 5: return -DBL_MAX;
        case 6: return std::numeric_limits<double>::denorm_min();
        case 7: return -0.0;
        case 8: return 1e300;
        case 9: return DBL_MIN;
        case 10: return static_cast<int8_t>(fPool.byte()) / 4.0;
        default: return std::bit_cast<double>(fPool.bits(8));
        }
    }

    FuzzInput& fPool;
    // Deques keep the addresses of earlier arguments valid as more are added.
    std::deque<Tstring> fStrings;
    std::deque<TstringId> fIds;
    std::vector<FormatArgument> fGiven;
};

// Gives one fixed argument, whatever kind is asked for.
class FixedSource final : public foundation::detail::FormatArgumentSource {
public:
    explicit FixedSource(const FormatArgument& value) : fValue(value) {}
    void next(FormatArgument& arg) override {
        Kind kind = arg.kind;
        arg = fValue;
        arg.kind = kind;
        ++fCalls;
    }
    int calls() const { return fCalls; }

private:
    FormatArgument fValue;
    int fCalls = 0;
};

// One directive of a well-formed pattern: "^N", an optional "(W)" or "(W.P)", a conversion.
struct Directive {
    int number = 0;
    char conversion = 0;
    int width = -1;     // -1: no parenthesis
    int precision = -1; // -1: no precision
    std::string form;   // the text after the number, e.g. "(5.2)f"
};

struct Piece {
    std::string literal; // used when directive.number == 0
    Directive directive;
};

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Reads 1 to 4 digits with a value of at most `limit`.
bool readBounded(std::string_view p, size_t& j, int limit, int& value) {
    size_t start = j;
    value = 0;
    while (j < p.size() && isDigit(p[j]) && j - start < 4)
        value = value * 10 + (p[j++] - '0');
    return j > start && (j >= p.size() || !isDigit(p[j])) && value <= limit;
}

// Splits a pattern into literal text and directives, "^^" becoming a literal caret. Returns false
// when some caret does not start a well-formed directive, or when one argument number appears
// with two different directives; such patterns are only held to the general properties.
bool parseWellFormed(std::string_view p, std::vector<Piece>& pieces) {
    std::map<int, std::string> forms;
    std::string literal;
    for (size_t i = 0; i < p.size();) {
        if (p[i] != '^') {
            literal += p[i++];
            continue;
        }
        if (i + 1 < p.size() && p[i + 1] == '^') {
            literal += '^';
            i += 2;
            continue;
        }
        size_t j = i + 1;
        if (j >= p.size() || p[j] < '1' || p[j] > '9')
            return false;
        Directive d;
        size_t digitsStart = j;
        while (j < p.size() && isDigit(p[j]) && j - digitsStart < 3)
            d.number = d.number * 10 + (p[j++] - '0');
        if ((j < p.size() && isDigit(p[j])) || d.number > foundation::detail::kMaxFormatArgument)
            return false;
        size_t formStart = j;
        if (j < p.size() && p[j] == '(') {
            ++j;
            if (!readBounded(p, j, foundation::detail::kMaxFormatWidth, d.width))
                return false;
            if (j < p.size() && p[j] == '.') {
                ++j;
                if (!readBounded(p, j, foundation::detail::kMaxFormatWidth, d.precision))
                    return false;
            }
            if (j >= p.size() || p[j] != ')')
                return false;
            ++j;
        }
        if (j >= p.size() || std::string_view("srdf").find(p[j]) == std::string_view::npos)
            return false;
        d.conversion = p[j++];
        d.form = std::string(p.substr(formStart, j - formStart));
        auto [it, inserted] = forms.emplace(d.number, d.form);
        if (!inserted && it->second != d.form)
            return false;
        pieces.push_back(Piece{literal, Directive{}});
        literal.clear();
        pieces.push_back(Piece{std::string(), d});
        i = j;
    }
    pieces.push_back(Piece{literal, Directive{}});
    return true;
}

Kind kindOf(char conversion) {
    switch (conversion) {
    case 's': return Kind::kString;
    case 'r': return Kind::kResource;
    case 'd': return Kind::kInt;
    default: return Kind::kDouble;
    }
}

std::string formatAlone(const std::string& pattern, const FormatArgument& value) {
    FixedSource source(value);
    Tstring out;
    foundation::detail::formatPositional(out, pattern.data(), pattern.size(), source);
    FOUNDATION_FUZZ_CHECK(source.calls() == 1, "pattern " + fuzzQuote(pattern) + " read " +
                                                   std::to_string(source.calls()) + " arguments");
    return std::string(fuzzView(out));
}

// Expands a lone "^1(W)d" or "^1(W.P)f" and checks the text against the value it prints: it must
// read back as that value, to the accuracy its precision promises, and fill its width.
std::string numberText(const Directive& d, const FormatArgument& value) {
    std::string pattern = "^1" + d.form;
    std::string text = formatAlone(pattern, value);
    auto context = [&] { return "pattern " + fuzzQuote(pattern) + " gave " + fuzzQuote(text); };
    FOUNDATION_FUZZ_CHECK(text.size() >= static_cast<size_t>(std::max(d.width, 0)),
                          context() + ", narrower than its width");
    FOUNDATION_FUZZ_CHECK(text.find('\0') == std::string::npos, context());
    char* end = nullptr;
    if (d.conversion == 'd') {
        long parsed = std::strtol(text.c_str(), &end, 10);
        FOUNDATION_FUZZ_CHECK(*end == '\0' && parsed == value.integer,
                              context() + " for " + std::to_string(value.integer));
        return text;
    }
    double x = value.real;
    double parsed = std::strtod(text.c_str(), &end);
    FOUNDATION_FUZZ_CHECK(end != text.c_str() && std::strspn(end, " ") == std::strlen(end),
                          context() + ", which does not read as a number");
    auto detail = [&] { return context() + " for " + fuzzReal(x); };
    if (std::isnan(x)) {
        FOUNDATION_FUZZ_CHECK(std::isnan(parsed), detail());
    } else if (std::isinf(x)) {
        FOUNDATION_FUZZ_CHECK(parsed == x, detail());
    } else {
        // P is a number of decimal places; without one, a width rounds to whole units and a bare
        // "f" prints six significant digits. Reading the text back rounds once more (half an ulp).
        double error = std::fabs(parsed - x);
        double slack = std::fabs(x) * DBL_EPSILON;
        double allowed;
        if (d.precision > 0)
            allowed = 0.5 * std::pow(10.0, -d.precision) * (1 + 1e-9) + slack;
        else if (d.width > 0)
            allowed = 0.5 * (1 + 1e-9) + slack;
        else
            allowed = std::fabs(x) * 5e-6 * (1 + 1e-9) + slack;
        FOUNDATION_FUZZ_CHECK(error <= allowed, detail() + ", off by " + fuzzReal(error));
    }
    return text;
}

std::string argumentText(const Directive& d, const FormatArgument& value) {
    switch (d.conversion) {
    case 's': return value.string ? std::string(fuzzView(*value.string)) : std::string();
    case 'r':
        return value.resource ? std::string(fuzzView(Tstring(*value.resource))) : std::string();
    case 'd':
        if (d.width < 0)
            return std::to_string(value.integer);
        return numberText(d, value);
    default: return numberText(d, value);
    }
}

// The longest text one argument can produce, whatever directive prints it: widths are cut to
// kMaxFormatWidth, and a double never needs more than kMaxDoubleDigits digits plus sign, point
// and exponent, which is far below that width.
size_t longestText(const FormatArgument& arg) {
    switch (arg.kind) {
    case Kind::kString: return arg.string ? arg.string->size() : 0;
    case Kind::kResource: return arg.resource ? Tstring(*arg.resource).size() : 0;
    case Kind::kInt:
    case Kind::kDouble: return static_cast<size_t>(foundation::detail::kMaxFormatWidth) + 16;
    case Kind::kNone: break;
    }
    return 0;
}

// Calls Tstring::format with one argument of the recorded type for each argument the formatter
// read, in order; the recursion stops generating calls beyond kMaxVariadic arguments.
template <class... Args>
void formatVariadic(Tstring& target, const Tstring* pattern,
                    const std::vector<FormatArgument>& given, size_t i, Args... args) {
    if (i == given.size()) {
        target.format(pattern, args...);
        return;
    }
    if constexpr (sizeof...(Args) < kMaxVariadic) {
        const FormatArgument& a = given[i];
        switch (a.kind) {
        case Kind::kString: formatVariadic(target, pattern, given, i + 1, args..., a.string); break;
        case Kind::kResource:
            formatVariadic(target, pattern, given, i + 1, args..., a.resource);
            break;
        case Kind::kInt: formatVariadic(target, pattern, given, i + 1, args..., a.integer); break;
        case Kind::kDouble: formatVariadic(target, pattern, given, i + 1, args..., a.real); break;
        case Kind::kNone: break;
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    const std::string pattern = input.field();
    PoolSource source(input);

    Tstring out("left over");
    out.clear();
    foundation::detail::formatPositional(out, pattern.data(), pattern.size(), source);
    const std::string_view result = fuzzView(out);
    const std::vector<FormatArgument>& given = source.given();
    auto context = [&] { return "pattern " + fuzzQuote(pattern) + " gave " + fuzzQuote(result); };

    // Only a caret starts a directive, and each argument is read at most once.
    size_t carets = static_cast<size_t>(std::count(pattern.begin(), pattern.end(), '^'));
    if (carets == 0)
        FOUNDATION_FUZZ_CHECK(result == pattern && given.empty(), context());
    FOUNDATION_FUZZ_CHECK(
        given.size() <= carets &&
            given.size() <= static_cast<size_t>(foundation::detail::kMaxFormatArgument),
        context() + " after reading " + std::to_string(given.size()) + " arguments");

    // Literal text is copied once and each directive inserts at most one argument's text.
    size_t longest = 0;
    for (const FormatArgument& arg : given)
        longest = std::max(longest, longestText(arg));
    FOUNDATION_FUZZ_CHECK(result.size() <= pattern.size() + carets * longest,
                          context() + ", longer than the pattern allows");

    // A well-formed pattern expands to its literal runs and its arguments' texts, and reads one
    // argument per distinct number in increasing number order.
    std::vector<Piece> pieces;
    if (parseWellFormed(pattern, pieces)) {
        std::map<int, Kind> used;
        for (const Piece& piece : pieces)
            if (piece.directive.number > 0)
                used[piece.directive.number] = kindOf(piece.directive.conversion);
        std::string expectedKinds, actualKinds;
        for (const auto& [number, kind] : used)
            expectedKinds += kindName(kind);
        for (const FormatArgument& arg : given)
            actualKinds += kindName(arg.kind);
        FOUNDATION_FUZZ_CHECK(expectedKinds == actualKinds,
                              context() + " read arguments " + fuzzQuote(actualKinds) +
                                  " instead of " + fuzzQuote(expectedKinds));
        std::map<int, FormatArgument> values;
        size_t next = 0;
        for (const auto& entry : used)
            values[entry.first] = given[next++];
        std::string expected;
        for (const Piece& piece : pieces) {
            if (piece.directive.number == 0)
                expected += piece.literal;
            else
                expected += argumentText(piece.directive, values[piece.directive.number]);
        }
        FOUNDATION_FUZZ_CHECK(result == expected, context() + " instead of " + fuzzQuote(expected));
    }

    // The variadic entry point reads the same arguments and gives the same text, also when the
    // pattern is the string being formatted.
    if (given.size() <= kMaxVariadic) {
        const Tstring patternString(pattern.data(), static_cast<unsigned long>(pattern.size()));
        Tstring target("previous contents");
        formatVariadic(target, &patternString, given, 0);
        FOUNDATION_FUZZ_CHECK(fuzzView(target) == result, context() + " but Tstring::format gave " +
                                                              fuzzQuote(fuzzView(target)));
        Tstring self(patternString);
        formatVariadic(self, &self, given, 0);
        FOUNDATION_FUZZ_CHECK(fuzzView(self) == result, context() +
                                                            " but formatting in place gave " +
                                                            fuzzQuote(fuzzView(self)));
        FOUNDATION_FUZZ_CHECK(fuzzView(patternString) == pattern,
                              "formatting a sharer of the pattern changed the pattern to " +
                                  fuzzQuote(fuzzView(patternString)));
    }

    // A null pattern empties the string.
    Tstring nothing("text");
    nothing.format(nullptr);
    FOUNDATION_FUZZ_CHECK(nothing.isEmpty(), "a null pattern left " + fuzzQuote(fuzzView(nothing)));
    return 0;
}
