// Fuzzes unique object names. The input is a list of NUL-separated fields: the first is a
// pattern, the rest are names given to named objects. Every name is cleaned (the result must be
// a valid identifier, and cleaning it again must change nothing), the natural order must be
// antisymmetric and agree with itself, the objects reserve their names and make them unique (no
// two may then share one), the iterator must find exactly the objects whose names match the
// pattern, and releasing everything must leave the name table as it was.
#include <foundation/string/Tname.h>
#include <foundation/string/TnameObject.h>

#include "fuzz/fuzzSupport.h"

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

using foundation::detail::FuzzInput;
using foundation::detail::fuzzQuote;
using foundation::detail::fuzzView;

// Enough objects to make versions collide, few enough to keep every input fast.
constexpr size_t kMaxObjects = 48;
constexpr size_t kMaxNameLength = 64;

bool isIdentifierByte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

void checkCleaned(const std::string& raw) {
    const Tstring cleaned = Tname::convertName(raw.c_str());
    const std::string_view text = fuzzView(cleaned);
    for (char c : text)
        FOUNDATION_FUZZ_CHECK(isIdentifierByte(c), "cleaned " + fuzzQuote(raw) + " to " +
                                                       fuzzQuote(std::string(text)));
    FOUNDATION_FUZZ_CHECK(text.empty() || !(text[0] >= '0' && text[0] <= '9'),
                          "cleaned name starts with a digit: " + fuzzQuote(std::string(text)));
    const Tstring again = Tname::convertName(cleaned);
    FOUNDATION_FUZZ_CHECK(fuzzView(again) == text, "cleaning is not idempotent on " +
                                                       fuzzQuote(std::string(text)));
}

int sign(int v) {
    return (v > 0) - (v < 0);
}

void checkOrder(const std::string& a, const std::string& b) {
    const int ab = TnameString::strnumcmp(a.c_str(), b.c_str());
    const int ba = TnameString::strnumcmp(b.c_str(), a.c_str());
    FOUNDATION_FUZZ_CHECK(sign(ab) == -sign(ba), "order not antisymmetric on " + fuzzQuote(a) +
                                                     " and " + fuzzQuote(b));
    FOUNDATION_FUZZ_CHECK(TnameString::strnumcmp(a.c_str(), a.c_str()) == 0,
                          "a name differs from itself: " + fuzzQuote(a));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    const std::string pattern = input.field().substr(0, kMaxNameLength);
    std::vector<std::string> names;
    while (!input.empty() && names.size() < kMaxObjects)
        names.push_back(input.field().substr(0, kMaxNameLength));

    const unsigned entriesBefore = Tname::nameTable().count();
    for (size_t i = 0; i < names.size(); ++i) {
        checkCleaned(names[i]);
        if (i > 0)
            checkOrder(names[i - 1], names[i]);
    }

    {
        std::vector<std::unique_ptr<TnameObject>> objects;
        for (const std::string& name : names) {
            objects.push_back(std::make_unique<TnameObject>(name.c_str()));
            objects.back()->reserveName();
        }
        for (auto& object : objects)
            object->makeNameUnique();
        std::set<std::string> seen;
        for (auto& object : objects) {
            const std::string name(fuzzView(object->name()));
            if (name.empty())
                continue;
            FOUNDATION_FUZZ_CHECK(object->hasUniqueName(), "not unique after making it so: " +
                                                               fuzzQuote(name));
            FOUNDATION_FUZZ_CHECK(seen.insert(name).second, "two objects share " + fuzzQuote(name));
        }

        // The iterator against a filter of every object.
        std::multiset<const TnameObject*> expected;
        for (auto& object : objects) {
            const Tstring name = object->name();
            if (!name.isEmpty() && name.matches(pattern.c_str()))
                expected.insert(object.get());
        }
        std::multiset<const TnameObject*> found;
        if (!pattern.empty()) {
            TnameObjectIterator it(pattern.c_str());
            for (TnameObject* object = it.item(); object; object = it.next()) {
                FOUNDATION_FUZZ_CHECK(found.size() <= objects.size(),
                                      "the iterator does not end for " + fuzzQuote(pattern));
                found.insert(object);
            }
        }
        FOUNDATION_FUZZ_CHECK(found == expected,
                              "the iterator found " + std::to_string(found.size()) + " of " +
                                  std::to_string(expected.size()) + " objects for " +
                                  fuzzQuote(pattern));
    }

    FOUNDATION_FUZZ_CHECK(Tname::nameTable().count() == entriesBefore,
                          "released names stay in the table");
    return 0;
}
