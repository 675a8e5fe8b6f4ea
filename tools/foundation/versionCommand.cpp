// `foundation version [TEXT...]`: the comparable numbers of file-format version texts, as a
// program deciding how to read an older file computes them. The library packs the parts of a
// version into fixed bit fields without masking, so a part wider than its field gives a number
// that compares wrongly; the tool reads the parts itself and says so rather than hand out such a
// number as if it were sound.
#include "commands.h"

#include "cli.h"

#include <foundation/environment/TbatchGlobals.h>
#include <foundation/string/Tstring.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

namespace foundation::tool {
namespace {

const char* const kVersionUsage =
    "usage: foundation version [TEXT...]\n"
    "\n"
    "Without TEXT: the product version and the current file-format version (also\n"
    "\"foundation --version\"). With TEXTs: one line \"NUMBER TEXT\" per text, its comparable\n"
    "file-format version number. The pre-release versions of the library's table (1.0d2 to\n"
    "1.0ff39, and texts that begin with one of them) answer their index, 0 to 39. Other texts\n"
    "are cut at their first blank and read as MAJOR.MINOR, MAJOR.MINOR.PATCH, or either\n"
    "followed by LETTERS and a NUMBER (\"2.0b3\"), and answer a packed number that is larger:\n"
    "MAJOR x 2^23 + MINOR x 2^17 + PATCH x 2^10 + STAGE x 2^7 + NUMBER, where STAGE is 0 for\n"
    "d, 1 for a, 2 for b, 3 for ff, 4 for any other letters and 5 for none. Later versions\n"
    "compare greater only while each part fits its field: MAJOR 1 to 32767, MINOR 0 to 63,\n"
    "PATCH 0 to 127, NUMBER 0 to 127; a text with a part beyond its field (\"1.0.128\" would\n"
    "equal \"1.1\", \"32768.0\" would be negative) or a MAJOR of 0 (which would compare above\n"
    "the pre-releases of 1.0) is reported as an error after its line.\n"
    "\n"
    "exit status: 0 done, 1 a TEXT is not a file-format version (its number is then\n"
    "2147483647) or has a part beyond its field, 2 usage error.\n";

// What quonFileFormatVersion answers for a text it cannot read as a version.
constexpr long kNotAVersion = 2147483647;

/// One numeric part of a version text as written: its digits.
struct Part {
    std::string digits = "0";
    /// The value the library packs: the digits read as a saturating 32-bit number, then taken
    /// as 16 bits.
    int64_t packed() const {
        int64_t value = 0;
        for (const char c : digits)
            value = std::min<int64_t>(value * 10 + (c - '0'), INT32_MAX);
        return static_cast<int16_t>(value);
    }
    /// Whether the value lies in [low, high].
    bool within(int64_t low, int64_t high) const {
        const size_t first = digits.find_first_not_of('0');
        if (first == std::string::npos)
            return low <= 0;
        if (digits.size() - first > 9)
            return false;
        const int64_t value = std::stoll(digits.substr(first));
        return value >= low && value <= high;
    }
};

/// The parts of a version text in the forms the library reads, or nothing.
struct Parts {
    Part major, minor, patch, number;
    std::string letters;
};

std::optional<Parts> readParts(const std::string& whole) {
    const std::string text = whole.substr(0, whole.find_first_of(" \t"));
    size_t at = 0;
    const auto digits = [&](Part& part) {
        const size_t start = at;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9')
            ++at;
        part.digits = text.substr(start, at - start);
        return at > start;
    };
    const auto dot = [&] { return at < text.size() && text[at] == '.' && ++at; };
    Parts parts;
    if (!digits(parts.major) || !dot() || !digits(parts.minor))
        return std::nullopt;
    if (dot() && !digits(parts.patch))
        return std::nullopt;
    const size_t start = at;
    while (at < text.size() && text[at] >= 'a' && text[at] <= 'z')
        ++at;
    parts.letters = text.substr(start, at - start);
    if (!parts.letters.empty() && !digits(parts.number))
        return std::nullopt;
    if (at != text.size())
        return std::nullopt;
    return parts;
}

int64_t stageCode(const std::string& letters) {
    if (letters.empty())
        return 5;
    return letters == "d" ? 0 : letters == "a" ? 1 : letters == "b" ? 2 : letters == "ff" ? 3 : 4;
}

/// Why the library's `number` for `text` does not compare as the version it names; empty when
/// it does (or when the number did not come from the text's parts: a table entry, no version).
std::string fieldProblem(const std::string& text, long number) {
    const std::optional<Parts> parts = readParts(text);
    if (!parts)
        return "";
    // The library's packing, to tell a parsed number from a table index.
    int64_t packed = parts->major.packed();
    packed = packed * 64 | parts->minor.packed();
    packed = packed * 128 | parts->patch.packed();
    packed = packed * 8 | stageCode(parts->letters);
    packed = packed * 128 | parts->number.packed();
    if (packed != number)
        return "";
    const struct {
        const Part& part;
        const char* name;
        int64_t low, high;
    } fields[] = {{parts->major, "major version", 1, 32767},
                  {parts->minor, "minor version", 0, 63},
                  {parts->patch, "patch number", 0, 127},
                  {parts->number, "number after the letters", 0, 127}};
    for (const auto& field : fields) {
        if (field.part.within(field.low, field.high))
            continue;
        if (field.low == 1 && field.part.within(0, 0))
            return "its major version 0 compares above the pre-releases of 1.0 (0 to 39)";
        return join("its ", field.name, " ", field.part.digits, " is beyond its field (",
                    std::to_string(field.low), " to ", std::to_string(field.high),
                    "), so its number does not compare correctly");
    }
    return "";
}

} // namespace

int versionCommand(const Args& args) {
    if (wantsHelp(args))
        return printHelp(kVersionUsage, args);
    Args options;
    Args texts;
    std::string problem;
    if (!splitOptions(args, {}, options, texts, problem))
        return usageError("version", problem);
    if (texts.empty()) {
        std::printf("foundation %s, file format %s\n", *TbatchGlobals::quonVersionString(),
                    *TbatchGlobals::quonFileFormatCurrentVersionString());
        return kExitOk;
    }
    int status = kExitOk;
    for (const std::string& text : texts) {
        const long number = TbatchGlobals::quonFileFormatVersion(Tstring(text.c_str()));
        std::printf("%ld %s\n", number, text.c_str());
        if (number == kNotAVersion)
            status = failure("version", join("\"", text, "\" is not a file-format version"));
        else if (const std::string why = fieldProblem(text, number); !why.empty())
            status = failure("version", join("\"", text, "\": ", why));
    }
    return status;
}

} // namespace foundation::tool
