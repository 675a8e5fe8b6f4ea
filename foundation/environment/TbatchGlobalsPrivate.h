// Internals of the batch globals that tests reach: the version table and the product version
// text as it stands, without the side effect of asking for it.
#pragma once

#include <foundation/string/Tstring.h>

namespace foundation::detail {

/// The number of entries in the file-format version table.
inline constexpr unsigned kFileFormatVersionCount = 40;

/// Entry `index` of the version table (0 to 39): the version token, then for every entry but the
/// last one space and a parenthesised label.
const Tstring& fileFormatVersionEntry(unsigned index);

/// The product version text as it is now: "BlankValue" until quonVersionString() is first called.
const Tstring& currentProductVersionText();

} // namespace foundation::detail
