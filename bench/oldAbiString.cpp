// The old-ABI std::string peer: this file alone is compiled with _GLIBCXX_USE_CXX11_ABI=0, and it
// runs the same copy-and-destroy loop as the other peers, instantiated here for its string.
#include "bench/oldAbiString.h"

#include "bench/copyAndDestroy.h"

#include <string>

#if _GLIBCXX_USE_CXX11_ABI
#error "oldAbiString.cpp must be compiled with _GLIBCXX_USE_CXX11_ABI=0"
#endif

namespace foundation::detail {

struct OldAbiString {
    std::string fText;
};

OldAbiString* newOldAbiString(const char* text) {
    return new OldAbiString{std::string(text)};
}

void deleteOldAbiString(OldAbiString* string) noexcept {
    delete string;
}

std::size_t oldAbiSize(const OldAbiString& string) noexcept {
    return string.fText.size();
}

bool oldAbiCopyShares(const OldAbiString& string) {
    const std::string copy(string.fText);
    return copy.data() == string.fText.data();
}

void copyAndDestroyOldAbi(const OldAbiString& string, std::size_t count) {
    copyAndDestroy(string.fText, count, [](const std::string& s) { return s.data(); });
}

} // namespace foundation::detail
