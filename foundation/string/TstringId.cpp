// Resource identifiers own a copy of their catalogue name so that they can outlive the text they
// were built from.
#include <foundation/string/TstringId.h>

#include "foundation/platform/resourceStrings.h"
#include "foundation/string/TstringPrivate.h"

#include <cstdlib>
#include <cstring>

TstringId::TstringId(const char* name, int32_t number)
    : fKind(kNamed), fNumber(number), fName(foundation::detail::duplicateText(name)) {}

TstringId::TstringId(const TstringId& other)
    : fKind(other.fKind), fNumber(other.fNumber),
      fName(foundation::detail::duplicateText(other.fName)) {}

TstringId& TstringId::operator=(const TstringId& other) {
    if (this != &other) {
        // Copying the new name before freeing the old one keeps the old pointer valid until the
        // replacement is in hand.
        char* name = foundation::detail::duplicateText(other.fName);
        std::free(fName);
        fName = name;
        fKind = other.fKind;
        fNumber = other.fNumber;
    }
    return *this;
}

TstringId::~TstringId() {
    std::free(fName);
}

bool TstringId::operator==(const TstringId& other) const noexcept {
    if (fNumber != other.fNumber || fKind != other.fKind)
        return false;
    // Numeric and catalogue identifiers ignore names here; identical pointers, including two
    // nulls, are equal without comparing text.
    if (fKind != kNamed || fName == other.fName)
        return true;
    // A null name never equals a non-null one; two distinct names compare by content.
    return fName && other.fName && std::strcmp(fName, other.fName) == 0;
}

char* foundation::detail::duplicateText(const char* text) {
    if (!text)
        return nullptr;
    // The length includes the terminating NUL, so the copy ends in one; when malloc fails, null is
    // returned.
    size_t n = std::strlen(text) + 1;
    char* copy = static_cast<char*>(std::malloc(n));
    if (copy)
        std::memcpy(copy, text, n);
    return copy;
}

bool TstringId::exists() const {
    // Only the number is passed to the platform, so the catalogue name has no effect on the
    // answer.
    return !isCatalog() && foundation::platform::hasResourceString(fNumber);
}
