// Fuzzes Tstring::matchesRegexp. The input is an expression, a NUL, a text, a NUL and control
// bytes (without a NUL the input is matched against itself). Every call must return within a
// second while fuzzing. A failed match must leave the receivers alone; a match fills receivers with
// substrings of the text. Expressions without special characters, and the text with its special
// characters escaped, have answers known without a regular-expression engine. Tregexp, over the
// same engine and screen, must answer an expression compiled once as the string match does.
#include <foundation/portability/Tregexp.h>
#include <foundation/string/Tstring.h>

#include "fuzz/fuzzSupport.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

using foundation::detail::FuzzInput;
using foundation::detail::fuzzQuote;
using foundation::detail::fuzzView;

// The characters with a meaning in an extended regular expression.
constexpr const char* kSpecial = ".[]()*+?{}|^$\\";

// While fuzzing, a call slower than FOUNDATION_FUZZ_SLOW_SECONDS (tools/fuzz.sh sets it) is a
// failure: an expression the screen lets through must not be able to stall the caller. Replays
// under CTest check behaviour only, never time.
double slowSeconds() {
    static const double seconds = [] {
        const char* text = std::getenv("FOUNDATION_FUZZ_SLOW_SECONDS");
        return text ? std::atof(text) : 0.0;
    }();
    return seconds;
}

const char kSentinel[] = "\x01untouched\x01";

struct Receivers {
    Tstring g[9];
    Receivers() {
        for (Tstring& r : g)
            r = kSentinel;
    }
    // Pointers to the first `count` receivers, null after them.
    Tstring* at(int i, int count) { return i < count ? &g[i] : nullptr; }
};

int timedMatch(const Tstring& subject, const char* expression, Receivers& r, int count,
               const std::string& context) {
    auto start = std::chrono::steady_clock::now();
    int result = subject.matchesRegexp(expression, r.at(0, count), r.at(1, count), r.at(2, count),
                                       r.at(3, count), r.at(4, count), r.at(5, count),
                                       r.at(6, count), r.at(7, count), r.at(8, count));
    std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    FOUNDATION_FUZZ_CHECK(slowSeconds() <= 0 || took.count() <= slowSeconds(),
                          context + " took " + std::to_string(took.count()) + " seconds");
    return result;
}

std::string escapeSpecials(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (std::strchr(kSpecial, c))
            out += '\\';
        out += c;
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    const std::string expression = input.field();
    const bool split = std::memchr(data, 0, size) != nullptr;
    const std::string text = split ? input.field() : expression;
    uint8_t control = input.byte();
    const int count = split ? control % 10 : 9;
    const Tstring subject(text.c_str());
    auto context = [&] {
        return "expression " + fuzzQuote(expression) + " on text " + fuzzQuote(text);
    };

    Receivers r;
    int result = timedMatch(subject, expression.c_str(), r, count, context());
    FOUNDATION_FUZZ_CHECK(result >= 0, context());
    int filled = result == 0 ? 0 : std::min(std::min(result, 9), count);
    for (int i = 0; i < 9; ++i) {
        std::string_view got = fuzzView(r.g[i]);
        auto which = [&] {
            return context() + " returned " + std::to_string(result) + " with " +
                   std::to_string(count) + " receivers; receiver " + std::to_string(i + 1) +
                   " holds " + fuzzQuote(got);
        };
        if (i >= filled || (result == 1 && got == kSentinel)) {
            // Unfilled receivers are untouched; with result 1 the expression may have no group.
            FOUNDATION_FUZZ_CHECK(got == kSentinel, which());
        } else {
            FOUNDATION_FUZZ_CHECK(text.find(got) != std::string::npos, which());
        }
    }

    // The Tstring overload gives the same answer and groups.
    Receivers again;
    const Tstring expressionString(expression.c_str());
    int second =
        subject.matchesRegexp(expressionString, &again.g[0], &again.g[1], &again.g[2], &again.g[3],
                              &again.g[4], &again.g[5], &again.g[6], &again.g[7], &again.g[8]);
    FOUNDATION_FUZZ_CHECK(second == result,
                          context() + ": the Tstring overload returned " + std::to_string(second));
    for (int i = 0; i < filled; ++i)
        FOUNDATION_FUZZ_CHECK(again.g[i] == r.g[i], context() + ": group " + std::to_string(i + 1) +
                                                        " differs between the overloads");

    // Tregexp shares the engine and the screen: the unanchored expression, wrapped as the
    // string match wraps it and compiled once, is refused, invalid or matching alike, with the
    // same groups.
    if (!expression.empty() && expression.front() != '^' && expression.back() != '$') {
        Tstring::TregexpStatus status;
        subject.matchesRegexp(expression.c_str(), status);
        const Tregexp compiled(("^" + expression + "$").c_str());
        const Tregexp::Status want = status == Tstring::kRegexpRefused   ? Tregexp::kRefused
                                     : status == Tstring::kRegexpInvalid ? Tregexp::kInvalid
                                                                         : Tregexp::kCompiled;
        FOUNDATION_FUZZ_CHECK(compiled.status() == want, context() + ": Tregexp's status " +
                                                             std::to_string(compiled.status()) +
                                                             ", the string match's " +
                                                             std::to_string(status));
        const bool whole = compiled.matchesWhole(subject);
        FOUNDATION_FUZZ_CHECK(whole == (status == Tstring::kRegexpMatched),
                              context() + ": Tregexp's whole-string answer differs");
        TregexpMatch match;
        if (whole && compiled.search(subject, match) == 1)
            for (int i = 0; i < filled; ++i)
                if (fuzzView(r.g[i]) != kSentinel)
                    FOUNDATION_FUZZ_CHECK(fuzzView(match.text(size_t(i) + 1)) == fuzzView(r.g[i]),
                                          context() + ": Tregexp's group " + std::to_string(i + 1) +
                                              " differs");
    }

    // The receiver may be the subject itself.
    Tstring self(subject);
    int selfResult = self.matchesRegexp(expression.c_str(), &self);
    std::string_view firstGroup = fuzzView(again.g[0]);
    std::string expected = result == 0 || firstGroup == kSentinel ? text : std::string(firstGroup);
    FOUNDATION_FUZZ_CHECK(selfResult == result && fuzzView(self) == expected,
                          context() + ": receiving into the subject returned " +
                              std::to_string(selfResult) + " and left " +
                              fuzzQuote(fuzzView(self)));
    FOUNDATION_FUZZ_CHECK(fuzzView(subject) == text,
                          context() + ": a sharer of the subject changed");

    // Answers known without an engine: a plain expression matches exactly its own text, and an
    // escaped piece of the text matches the whole text only when it is the whole text.
    if (expression.find_first_of(kSpecial) == std::string::npos)
        FOUNDATION_FUZZ_CHECK((result > 0) == (text == expression),
                              context() + " returned " + std::to_string(result));
    size_t cut = control % (text.size() + 1);
    const std::string tail = text.substr(cut);
    const std::string literal = escapeSpecials(tail);
    Receivers unused;
    int literalResult =
        timedMatch(subject, literal.c_str(), unused, 9,
                   "expression " + fuzzQuote(literal) + " on text " + fuzzQuote(text));
    FOUNDATION_FUZZ_CHECK((literalResult > 0) == (cut == 0),
                          "expression " + fuzzQuote(literal) + " on text " + fuzzQuote(text) +
                              " returned " + std::to_string(literalResult));
    return 0;
}
