// Fuzzes the settings-file reader. The input is a name, a NUL, a value, a NUL, and then the text
// of a settings file. The reader must take any bytes without failing and keep every line it read:
// written back unchanged, the text comes out byte for byte (with a final line feed). Every value
// it reports is what `find` answers. Setting the name to the value and reading the result again
// must give that value, leave every other entry of every group as it was and add no warning (the
// edit never damages a line). Base64 decoding is strict and canonical: whatever decodes encodes
// back to the same text, and every encoding decodes back.
#include "foundation/platform/keyFile.h"

#include "fuzz/fuzzSupport.h"

#include <algorithm>
#include <string>
#include <vector>

using foundation::detail::fuzzQuote;
using foundation::platform::decodeBase64;
using foundation::platform::encodeBase64;
using foundation::platform::KeyFile;

namespace {

std::vector<std::string> groupsOf(const std::string& text) {
    // Every name between brackets at a line start is a candidate; entries() of a name that is no
    // group is simply empty.
    std::vector<std::string> groups = {"Settings", "Settings.binary"};
    size_t at = 0;
    while ((at = text.find('[', at)) != std::string::npos) {
        size_t end = text.find(']', at);
        if (end == std::string::npos)
            break;
        std::string name = text.substr(at + 1, end - at - 1);
        name.erase(0, name.find_first_not_of(" \t"));
        name.erase(name.find_last_not_of(" \t") + 1);
        if (std::find(groups.begin(), groups.end(), name) == groups.end() && groups.size() < 16)
            groups.push_back(name);
        at = end;
    }
    return groups;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    foundation::detail::FuzzInput in(data, size);
    const std::string name = in.field();
    const std::string value = in.field();
    const std::string text = in.rest();

    std::vector<std::string> warnings;
    KeyFile file = KeyFile::parse(text, &warnings);
    const std::string expected = text.empty() || text.back() == '\n' ? text : text + "\n";
    FOUNDATION_FUZZ_CHECK(file.serialize() == expected, "round trip of " + fuzzQuote(text) +
                                                            " gave " + fuzzQuote(file.serialize()));

    const std::vector<std::string> groups = groupsOf(text);
    for (const std::string& group : groups) {
        for (const auto& [entryName, entryValue] : file.entries(group)) {
            const std::string* found = file.find(group, entryName);
            FOUNDATION_FUZZ_CHECK(found && *found == entryValue,
                                  "find disagrees with entries for " + fuzzQuote(entryName));
            FOUNDATION_FUZZ_CHECK(!entryName.empty() && entryValue.find('\0') == std::string::npos,
                                  "an empty name or a NUL was read: " + fuzzQuote(entryName));
            if (auto bytes = decodeBase64(entryValue))
                FOUNDATION_FUZZ_CHECK(encodeBase64(bytes->data(), bytes->size()) == entryValue,
                                      "base64 is not canonical: " + fuzzQuote(entryValue));
        }
    }
    auto bytes = decodeBase64(value);
    if (bytes)
        FOUNDATION_FUZZ_CHECK(encodeBase64(bytes->data(), bytes->size()) == value,
                              "base64 is not canonical: " + fuzzQuote(value));
    const std::string encoded =
        encodeBase64(reinterpret_cast<const unsigned char*>(value.data()), value.size());
    auto back = decodeBase64(encoded);
    FOUNDATION_FUZZ_CHECK(back && std::string(back->begin(), back->end()) == value,
                          "base64 round trip of " + fuzzQuote(value));

    if (name.empty())
        return 0;
    const std::string group = (data[0] & 1) ? "Settings.binary" : "Settings";
    KeyFile edited = file;
    edited.set(group, name, value);
    const std::string written = edited.serialize();
    std::vector<std::string> newWarnings;
    KeyFile reread = KeyFile::parse(written, &newWarnings);
    const std::string* found = reread.find(group, name);
    FOUNDATION_FUZZ_CHECK(found && *found == value,
                          "set " + fuzzQuote(name) + " = " + fuzzQuote(value) + " in " +
                              fuzzQuote(text) + " wrote " + fuzzQuote(written));
    FOUNDATION_FUZZ_CHECK(newWarnings.size() == warnings.size(),
                          "the edit damaged a line: " + fuzzQuote(written));
    for (const std::string& g : groups) {
        auto before = file.entries(g);
        auto after = reread.entries(g);
        if (g == group) {
            std::erase_if(before, [&](const auto& e) { return e.first == name; });
            std::erase_if(after, [&](const auto& e) { return e.first == name; });
        }
        FOUNDATION_FUZZ_CHECK(before == after, "the edit changed other entries of [" + g + "] in " +
                                                   fuzzQuote(text) + ": " + fuzzQuote(written));
    }
    return 0;
}
