// Fuzzes path normalisation. The input is a base directory and a path, separated by a NUL. The
// textual normalisation is compared with std::filesystem's lexically_normal of the base joined
// with the path, and must give an absolute path without empty, "." or ".." components that
// normalises to itself. The full path of a TfilePath (variables expanded, resolved by the system
// as far as the path exists: only reading calls) must have the same shape, be stable when it is
// set again, and be refused rather than guessed when it cannot name a file.
#include <foundation/file/TfilePath.h>

#include "foundation/platform/fileSystem.h"
#include "fuzz/fuzzSupport.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

namespace {

using foundation::detail::FuzzInput;
using foundation::detail::fuzzQuote;
using foundation::detail::fuzzView;

// The components are clean: starts with "/", no "//", no trailing "/" (but for "/"), no "." or
// ".." component.
bool isClean(std::string_view path) {
    if (path.empty() || path.front() != '/')
        return false;
    if (path == "/")
        return true;
    if (path.back() == '/')
        return false;
    size_t at = 1;
    while (at <= path.size()) {
        size_t end = path.find('/', at);
        if (end == std::string_view::npos)
            end = path.size();
        std::string_view part = path.substr(at, end - at);
        if (part.empty() || part == "." || part == "..")
            return false;
        at = end + 1;
    }
    return true;
}

// The text with a leading run of slashes made one: this platform reads "//" at the start as
// "/", which std::filesystem keeps as an implementation-defined root.
std::string oneLeadingSlash(const std::string& text) {
    size_t slashes = text.find_first_not_of('/');
    if (slashes == std::string::npos)
        slashes = text.size();
    return slashes > 1 ? text.substr(slashes - 1) : text;
}

std::string reference(const std::string& base, const std::string& path) {
    std::string out = (std::filesystem::path(oneLeadingSlash(base)) / oneLeadingSlash(path))
                          .lexically_normal()
                          .string();
    while (out.size() > 1 && out.back() == '/')
        out.pop_back();
    // lexically_normal keeps what it cannot remove; in an absolute path nothing is above "/".
    return out.empty() ? "/" : out;
}

// Whether every "/"-separated component of `path` is empty or "$NAME" of a variable set to "".
bool expandsToNothing(const std::string& path) {
    size_t at = 0;
    while (at <= path.size()) {
        size_t end = path.find('/', at);
        if (end == std::string::npos)
            end = path.size();
        const std::string part = path.substr(at, end - at);
        at = end + 1;
        if (part.empty())
            continue;
        if (part.size() < 2 || part[0] != '$' || part[1] == '$' ||
            part.find('\0') != std::string::npos)
            return false;
        const char* value = std::getenv(part.c_str() + 1);
        if (!value || *value)
            return false;
    }
    return true;
}

void setUpVariables() {
    static bool done = false;
    if (done)
        return;
    done = true;
    ::setenv("FUZZ_PLAIN", "plain", 1);
    ::setenv("FUZZ_UP", "../..", 1);
    ::setenv("FUZZ_ABSOLUTE", "/tmp/./x//y/", 1);
    ::setenv("FUZZ_EMPTY", "", 1);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    setUpVariables();
    FuzzInput input(data, size);
    const std::string base = "/" + input.field();
    const std::string path = input.rest();

    // Textual normalisation against the standard library.
    const std::string normal = foundation::platform::normalizedPath(path, base);
    FOUNDATION_FUZZ_CHECK(isClean(normal), "normalised " + fuzzQuote(normal));
    FOUNDATION_FUZZ_CHECK(foundation::platform::normalizedPath(normal, "/") == normal,
                          "not idempotent: " + fuzzQuote(normal));
    // The standard library's path cannot hold a NUL byte through its string conversions safely,
    // and treats nothing else specially on this platform.
    if (path.find('\0') == std::string::npos && base.find('\0') == std::string::npos) {
        const std::string expected = reference(base, path);
        FOUNDATION_FUZZ_CHECK(normal == expected,
                              "base " + fuzzQuote(base) + " path " + fuzzQuote(path) + "\n got " +
                                  fuzzQuote(normal) + "\n want " + fuzzQuote(expected));
    }

    // The full path of a TfilePath.
    TfilePath kept(Tstring(path.data(), path.size()));
    std::string_view full = fuzzView(kept.fullName());
    if (path.empty()) {
        FOUNDATION_FUZZ_CHECK(full.empty(), "empty text gave " + fuzzQuote(full));
        return 0;
    }
    if (full.empty()) {
        // Every component was empty or a variable set to nothing, which drops its component:
        // the path is as empty as "" is.
        FOUNDATION_FUZZ_CHECK(expandsToNothing(path), "the path " + fuzzQuote(path) + " vanished");
        return 0;
    }
    if (full.find('\0') != std::string_view::npos) {
        // Only a text with a NUL byte is kept as expanded, and it can never be valid.
        FOUNDATION_FUZZ_CHECK(path.find('\0') != std::string::npos, "NUL appeared");
        FOUNDATION_FUZZ_CHECK(!kept.isValid(), "a NUL path is valid");
        return 0;
    }
    FOUNDATION_FUZZ_CHECK(isClean(full), "full path " + fuzzQuote(full));
    // A full path is real text: given back to TfilePath it goes through escape(), so that a
    // component that starts with "$" stays literal instead of being expanded once more.
    TfilePath again(TfilePath::escape(kept.fullName()));
    FOUNDATION_FUZZ_CHECK(again.fullName() == kept.fullName(),
                          "unstable: " + fuzzQuote(full) + " then " +
                              fuzzQuote(fuzzView(again.fullName())));
    FOUNDATION_FUZZ_CHECK(again == kept, "a path differs from itself: " + fuzzQuote(full));
    TfilePath strict;
    bool refused = false;
    try {
        strict.setPath(TfilePath::escape(kept.fullName()), 0);
    } catch (const TfileException& e) {
        refused = true;
        FOUNDATION_FUZZ_CHECK(strict.isEmpty(), "a refused path is kept");
        FOUNDATION_FUZZ_CHECK(e.status() >= 0 && e.status() <= 9 && e.status() != 2,
                              "status " + std::to_string(e.status()));
    }
    FOUNDATION_FUZZ_CHECK(refused != kept.isValid(),
                          "refusal and validity disagree on " + fuzzQuote(full));
    return 0;
}
