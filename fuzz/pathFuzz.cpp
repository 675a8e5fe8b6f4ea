// Fuzzes the path, search and substitution operations of Tstring against references written
// with std::string. The input is three NUL-separated fields (a path, a needle, a replacement)
// followed by control bytes for positions and a search character. Each edit is made on a copy
// that shares its block with the original, which must keep its text.
#include <foundation/string/Tstring.h>

#include "fuzz/fuzzSupport.h"

#include <algorithm>
#include <climits>
#include <string>
#include <string_view>

namespace {

using foundation::detail::FuzzInput;
using foundation::detail::fuzzQuote;
using foundation::detail::fuzzView;

// Both slash and backslash count as separators, in the reference functions and in the check that a
// base name holds none.
constexpr const char* kSeparators = "/\\";

// Passes the field's length explicitly, so the Tstring gets exactly the bytes of the std::string
// it is checked against.
Tstring make(const std::string& s) {
    return Tstring(s.data(), static_cast<unsigned long>(s.size()));
}

// Last component, trailing separators ignored; "." for nothing and "\\" for separators only.
std::string referenceBaseName(const std::string& s) {
    // Example: "a/b//" gives last 2 (the 'b'), separator 1, start 2, so "b"; "//" has no other
    // character and gives "\\".
    if (s.empty())
        return ".";
    size_t last = s.find_last_not_of(kSeparators);
    if (last == std::string::npos)
        return "\\";
    size_t separator = s.find_last_of(kSeparators, last);
    size_t start = separator == std::string::npos ? 0 : separator + 1;
    return s.substr(start, last + 1 - start);
}

// POSIX dirname with both separators and "\\" as the root.
std::string referenceDirectory(const std::string& s) {
    if (s.empty())
        return ".";
    size_t last = s.find_last_not_of(kSeparators);
    if (last == std::string::npos)
        return "\\";
    size_t separator = s.find_last_of(kSeparators, last);
    if (separator == std::string::npos)
        return ".";
    size_t end = s.find_last_not_of(kSeparators, separator);
    if (end == std::string::npos)
        return "\\";
    return s.substr(0, end + 1);
}

// Replaces matches left to right without overlap and resumes after each one, so inserted text is
// never searched again; "aaa" with "aa" to "b" gives "ba". An empty needle returns the text
// unchanged, since find would otherwise hit at start forever.
std::string referenceSubstitute(const std::string& s, const std::string& from,
                                const std::string& to) {
    if (from.empty() || s.empty())
        return s;
    std::string out;
    size_t start = 0;
    for (size_t hit = s.find(from); hit != std::string::npos; hit = s.find(from, start)) {
        out.append(s, start, hit - start).append(to);
        start = hit + from.size();
    }
    return out.append(s, start, std::string::npos);
}

// Characters `from` to min(to, length - 1), inclusive.
std::string referenceSubstring(const std::string& s, unsigned long from, unsigned long to) {
    // Example: "abc" from 1 to ULONG_MAX clamps last to 2 and gives "bc"; from 5 exceeds last and
    // gives an empty string.
    if (s.empty())
        return std::string();
    unsigned long last = std::min<unsigned long>(to, s.size() - 1);
    if (from > last)
        return std::string();
    return s.substr(from, last - from + 1);
}

// Maps npos to -1, the value the Tstring searches are compared against when nothing is found.
long position(size_t found) {
    return found == std::string::npos ? -1 : static_cast<long>(found);
}

// Reads the selector byte and the bits(2) value on every call, so later draws do not shift with
// the case taken. One selector in eight gives ULONG_MAX, one starts at UINT_MAX, the rest fall in
// 0 to length + 2, so positions at and just past the end are frequent.
unsigned long drawPosition(FuzzInput& control, size_t length) {
    uint8_t selector = control.byte();
    unsigned long value = control.bits(2);
    if (selector % 8 == 0)
        return ULONG_MAX;
    if (selector % 8 == 1)
        return static_cast<unsigned long>(UINT_MAX) + value;
    return value % (length + 3);
}

void expectText(std::string_view actual, const std::string& expected, const std::string& what) {
    FOUNDATION_FUZZ_CHECK(actual == expected, what + " gave " + fuzzQuote(actual) + " instead of " +
                                                  fuzzQuote(expected));
}

// The suffix is the needle field, reused to test root with an explicit suffix.
void checkPathParts(const std::string& s, const std::string& suffix) {
    const Tstring path = make(s);
    const std::string name = "path " + fuzzQuote(s);

    std::string base = referenceBaseName(s);
    const Tstring baseName = path.baseName();
    expectText(fuzzView(baseName), base, name + ": baseName");
    // A base name may hold a separator only when it is the lone root "\\".
    FOUNDATION_FUZZ_CHECK(base == "\\" || base.find_first_of(kSeparators) == std::string::npos,
                          name);
    expectText(fuzzView(path.directoryPath()), referenceDirectory(s), name + ": directoryPath");

    // Only the last component's dot starts an extension: a dot in a directory name does not.
    size_t dot = s.rfind('.');
    // Example: "a.b/c" has its dot at 1 before the separator at 3, so there is no extension and
    // root is the whole path; "a/b.c.d" gives root "a/b.c" and extension "d".
    const size_t lastSeparator = s.find_last_of(kSeparators);
    if (dot != std::string::npos && lastSeparator != std::string::npos && dot < lastSeparator)
        dot = std::string::npos;
    const Tstring root = path.root();
    const Tstring extension = path.extension();
    if (dot == std::string::npos) {
        expectText(fuzzView(root), s, name + ": root");
        expectText(fuzzView(extension), "", name + ": extension");
    } else {
        expectText(fuzzView(root), s.substr(0, dot), name + ": root");
        expectText(fuzzView(extension), s.substr(dot + 1), name + ": extension");
        expectText(fuzzView(root + "." + extension), s, name + ": root.extension");
    }
    // An empty suffix always matches, so root("") must return the path unchanged.
    bool endsWith = suffix.size() <= s.size() &&
                    s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
    expectText(fuzzView(path.root(make(suffix))),
               endsWith ? s.substr(0, s.size() - suffix.size()) : s,
               name + ": root(" + fuzzQuote(suffix) + ")");

    // The copy shares the path's block, so stripExtension must leave path with its text, as the
    // next check demands.
    Tstring edited(path);
    edited.stripExtension();
    expectText(fuzzView(edited), dot == std::string::npos ? s : s.substr(0, dot),
               name + ": stripExtension");
    expectText(fuzzView(path), s, name + ": the sharer after stripExtension");
    edited = path;
    edited.stripPath();
    // An empty path strips to empty, not to the "." the base name reference gives.
    expectText(fuzzView(edited), s.empty() ? std::string() : base, name + ": stripPath");
    expectText(fuzzView(path), s, name + ": the sharer after stripPath");
}

void checkSearch(const std::string& s, const std::string& needle, FuzzInput& control) {
    const Tstring text = make(s);
    const std::string name = "text " + fuzzQuote(s);
    // The character, from, to and limit are drawn in this order; reordering them changes what
    // every stored input tests.
    char c = static_cast<char>(control.byte());
    unsigned long from = drawPosition(control, s.size());
    unsigned long to = drawPosition(control, s.size());
    unsigned long limit = drawPosition(control, s.size());
    std::string where = " '" + fuzzQuote(std::string(1, c)) + "' from " + std::to_string(from);

    // A start at or past the end must report -1 rather than search.
    FOUNDATION_FUZZ_CHECK(text.index(c, from) ==
                              position(from >= s.size() ? std::string::npos : s.find(c, from)),
                          name + ": index" + where);
    FOUNDATION_FUZZ_CHECK(text.index(c) == position(s.find(c)), name + ": index" + where);
    FOUNDATION_FUZZ_CHECK(text.rindex(c) == position(s.rfind(c)), name + ": rindex" + where);
    // rindex with a limit looks only at the first min(limit, length) characters: "abca" for 'a'
    // with limit 3 searches "abc" and gives 0.
    size_t head = static_cast<size_t>(std::min<unsigned long>(limit, s.size()));
    FOUNDATION_FUZZ_CHECK(text.rindex(c, limit) == position(s.substr(0, head).rfind(c)),
                          name + ": rindex" + where + " limit " + std::to_string(limit));
    FOUNDATION_FUZZ_CHECK(text.findstr(make(needle)) == position(s.find(needle)),
                          name + ": findstr " + fuzzQuote(needle));

    std::string expected = referenceSubstring(s, from, to);
    std::string range = ": substring(" + std::to_string(from) + ", " + std::to_string(to) + ")";
    // Starting with other text shows that substring replaces the output rather than appending to
    // it.
    Tstring out("old contents");
    FOUNDATION_FUZZ_CHECK(text.substring(from, to, out) == 0, name + range);
    expectText(fuzzView(out), expected, name + range);
    expectText(fuzzView(text.substring(from, to)), expected, name + range);
    // Into itself, once as a sharer of the text and once owning its block.
    Tstring self(text);
    self.substring(from, to, self);
    expectText(fuzzView(self), expected, name + range + " into a sharer");
    expectText(fuzzView(text), s, name + range + ", the text afterwards");
    Tstring own = make(s);
    own.substring(from, to, own);
    expectText(fuzzView(own), expected, name + range + " into itself");
}

void checkEdits(const std::string& s, const std::string& from, const std::string& to) {
    const Tstring text = make(s);
    const std::string name = "text " + fuzzQuote(s);
    std::string what = ": substitute(" + fuzzQuote(from) + ", " + fuzzQuote(to) + ")";

    Tstring edited(text);
    edited.substitute(make(from), make(to));
    expectText(fuzzView(edited), referenceSubstitute(s, from, to), name + what);
    expectText(fuzzView(text), s, name + what + ", the sharer afterwards");

    // The arguments may be the string being edited.
    edited = text;
    // Substituting the whole string by itself turns a nonempty text into the replacement once.
    edited.substitute(edited, make(to));
    expectText(fuzzView(edited), referenceSubstitute(s, s, to), name + ": substitute(itself)");
    edited = make(s);
    // The replacement is the string being edited, so its old value must be used for every match.
    edited.substitute(make(from), edited);
    expectText(fuzzView(edited), referenceSubstitute(s, from, s),
               name + ": substitute(" + fuzzQuote(from) + ", itself)");

    edited = text;
    edited.append(make(from));
    expectText(fuzzView(edited), s + from, name + ": append");
    edited = text;
    // Appending a string to itself must double the original, not read text it is writing.
    edited.append(edited);
    expectText(fuzzView(edited), s + s, name + ": append(itself)");
    expectText(fuzzView(text), s, name + ": the sharer after appending");

    edited = text;
    edited.removeInitialAndFinalSpaces();
    // Only spaces are trimmed; tabs and other blanks stay. Example: "  a b " gives "a b".
    size_t first = s.find_first_not_of(' ');
    std::string trimmed = first == std::string::npos
                              ? std::string()
                              : s.substr(first, s.find_last_not_of(' ') + 1 - first);
    expectText(fuzzView(edited), trimmed, name + ": removeInitialAndFinalSpaces");
    expectText(fuzzView(text), s, name + ": the sharer after removeInitialAndFinalSpaces");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The three fields come first; the bytes left over are the control stream that only
    // checkSearch consumes.
    FuzzInput input(data, size);
    const std::string path = input.field();
    const std::string needle = input.field();
    const std::string replacement = input.field();
    checkPathParts(path, needle);
    checkSearch(path, needle, input);
    checkEdits(path, needle, replacement);
    return 0;
}
