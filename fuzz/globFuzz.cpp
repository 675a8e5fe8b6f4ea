// Fuzzes the glob matcher. The input is a pattern, a NUL and a text (without a NUL the input is
// matched against itself). Small cases are compared with a plain recursive matcher that tries
// every split of every star, which is exponential and so only run on short inputs; long inputs
// are checked through patterns built from the text, whose answers are known.
#include <foundation/string/Tstring.h>

#include "fuzz/fuzzSupport.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

namespace {

using foundation::detail::FuzzInput;
using foundation::detail::fuzzQuote;

// Limits under which the recursive matcher stays fast.
constexpr size_t kReferenceLength = 24;
constexpr long kReferenceStars = 6;

// Whole-text match: '*' any run, '?' one character, '\\' makes the next pattern character
// literal, and a backslash ending the pattern matches the end of the text.
bool referenceMatch(const char* t, const char* p) {
    switch (*p) {
    case '\0': return *t == '\0';
    case '*': return referenceMatch(t, p + 1) || (*t != '\0' && referenceMatch(t + 1, p));
    case '?': return *t != '\0' && referenceMatch(t + 1, p + 1);
    case '\\':
        if (p[1] == '\0')
            return *t == '\0';
        return *t != '\0' && *t == p[1] && referenceMatch(t + 1, p + 2);
    default: return *t != '\0' && *t == *p && referenceMatch(t + 1, p + 1);
    }
}

// An empty text or pattern matches only when both are empty.
bool reference(const std::string& text, const std::string& pattern) {
    if (text.empty() || pattern.empty())
        return text.empty() && pattern.empty();
    return referenceMatch(text.c_str(), pattern.c_str());
}

// A pattern that matches exactly `text`, between `before` and `after`.
std::string escaped(std::string_view text, std::string_view before = {},
                    std::string_view after = {}) {
    std::string out(before);
    for (char c : text) {
        out += '\\';
        out += c;
    }
    out += after;
    return out;
}

bool hasWildCard(std::string_view s) {
    return s.find('*') != std::string_view::npos || s.find('?') != std::string_view::npos;
}

void expectMatch(const Tstring& text, const std::string& pattern, bool expected) {
    FOUNDATION_FUZZ_CHECK(text.matches(pattern.c_str()) == expected,
                          "text " + fuzzQuote(*text) + " and pattern " + fuzzQuote(pattern) +
                              " should " + (expected ? "" : "not ") + "match");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // isWildCard looks at every byte, NULs included.
    const std::string_view all(reinterpret_cast<const char*>(data), size);
    const Tstring whole(all.data(), static_cast<unsigned long>(all.size()));
    FOUNDATION_FUZZ_CHECK(whole.isWildCard() == hasWildCard(all),
                          "isWildCard of " + fuzzQuote(all));

    FuzzInput input(data, size);
    const std::string pattern = input.field();
    const std::string text = std::memchr(data, 0, size) ? input.field() : pattern;
    const Tstring subject(text.c_str());
    const Tstring patternString(pattern.c_str());
    auto context = [&] { return "text " + fuzzQuote(text) + " and pattern " + fuzzQuote(pattern); };

    bool result = subject.matches(pattern.c_str());
    FOUNDATION_FUZZ_CHECK(subject.matches(patternString) == result, context());
    FOUNDATION_FUZZ_CHECK(patternString.isWildCard() == hasWildCard(pattern), context());
    long stars = std::count(pattern.begin(), pattern.end(), '*');
    if (text.size() <= kReferenceLength && pattern.size() <= kReferenceLength &&
        stars <= kReferenceStars) {
        bool expected = reference(text, pattern);
        FOUNDATION_FUZZ_CHECK(result == expected,
                              context() + ": matches says " + (result ? "yes" : "no"));
    }

    // Answers known from the shape of the pattern, at any length.
    FOUNDATION_FUZZ_CHECK(subject.matches(nullptr) == text.empty(), context());
    if (pattern.find_first_of("*?\\") == std::string::npos)
        expectMatch(subject, pattern, text == pattern);
    expectMatch(subject, escaped(text), true);
    if (!text.empty()) {
        expectMatch(subject, "*", true);
        expectMatch(subject, escaped(text, "*", "*"), true);
        expectMatch(subject, std::string(text.size(), '?'), true);
        expectMatch(subject, std::string(text.size() + 1, '?'), false);
        size_t cut = pattern.size() % (text.size() + 1);
        expectMatch(subject, escaped(std::string_view(text).substr(0, cut), "", "*"), true);
        expectMatch(subject, escaped(std::string_view(text).substr(cut), "*"), true);
        // A trailing backslash stands for the end of the text.
        expectMatch(subject, escaped(text, "", "\\"), true);
        expectMatch(subject, escaped(std::string_view(text).substr(0, text.size() - 1), "", "\\"),
                    false);
    }
    return 0;
}
