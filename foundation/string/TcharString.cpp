// Collation-ordered comparisons of borrowed text. The first character, taken as a signed byte,
// decides whenever it differs, in both directions; only texts that share it are collated. That
// makes the order a strict weak order (first character, then collation) whatever the locale, so
// sorted containers keyed by it find what they hold, and it saves a strcoll call for most
// unequal keys.
#include <foundation/string/TcharString.h>

#include <cstring>

const char TcharString::kEmpty[1] = {'\0'};

size_t TcharString::length() const noexcept {
    return std::strlen(fText);
}

bool TcharString::operator<(const TcharString& other) const noexcept {
    if (fText == other.fText)
        return false;
    const signed char a = static_cast<signed char>(fText[0]);
    const signed char b = static_cast<signed char>(other.fText[0]);
    if (a != b)
        return a < b;
    return std::strcoll(fText, other.fText) < 0;
}

bool TcharString::operator==(const TcharString& other) const noexcept {
    if (fText == other.fText)
        return true;
    if (fText[0] != other.fText[0])
        return false;
    return std::strcoll(fText, other.fText) == 0;
}
