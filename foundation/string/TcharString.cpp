// Collation-ordered comparisons of borrowed text; the first-character test saves a strcoll call
// for most unequal keys.
#include <foundation/string/TcharString.h>

#include <cstring>

const char TcharString::kEmpty[1] = {'\0'};

size_t TcharString::length() const noexcept {
    return std::strlen(fText);
}

bool TcharString::operator<(const TcharString& other) const noexcept {
    if (fText == other.fText)
        return false;
    if (static_cast<signed char>(fText[0]) < static_cast<signed char>(other.fText[0]))
        return true;
    return std::strcoll(fText, other.fText) < 0;
}

bool TcharString::operator==(const TcharString& other) const noexcept {
    if (fText == other.fText)
        return true;
    if (fText[0] != other.fText[0])
        return false;
    return std::strcoll(fText, other.fText) == 0;
}
