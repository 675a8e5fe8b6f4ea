// The reference-counted std::string of the old library ABI, as a benchmark peer. Its definition
// lives in a translation unit compiled with _GLIBCXX_USE_CXX11_ABI=0; the rest of the program sees
// an opaque handle and plain C types, so no std::string crosses between the two ABIs.
#pragma once

#include <cstddef>

namespace foundation::detail {

/// An old-ABI std::string, reachable only through the functions below.
struct OldAbiString;

/// A new old-ABI string holding `text`; free it with deleteOldAbiString.
OldAbiString* newOldAbiString(const char* text);
void deleteOldAbiString(OldAbiString* string) noexcept;

/// The number of characters of `string`.
std::size_t oldAbiSize(const OldAbiString& string) noexcept;

/// Whether a copy of `string` shares its characters, as the reference-counted ABI does.
bool oldAbiCopyShares(const OldAbiString& string);

/// Copy-constructs and destroys `string` `count` times, touching the copy through const access
/// only (non-const access would make the old ABI unshare the characters).
void copyAndDestroyOldAbi(const OldAbiString& string, std::size_t count);

} // namespace foundation::detail
