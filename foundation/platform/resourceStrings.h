// Numbered resource texts: the resource library is opened on first use (next to the foundation
// library, then in its sibling lib directory, then by the loader's search) and its table is
// searched by number. A test can install a table of its own.
#pragma once

#include <cstddef>
#include <cstdint>

struct QuonResTable;

namespace foundation::platform {

/// Copies resource text `number` into `buffer`, at most `limit` - 1 characters, NUL-terminated,
/// and returns the number of characters copied: 0 when the text or the library is missing.
size_t loadResourceString(int32_t number, char* buffer, size_t limit);

/// Whether text `number` exists (an existing text may be empty); false when the library is
/// missing.
bool hasResourceString(int32_t number);

/// The resource table in use, or null when the resource library cannot be loaded.
const QuonResTable* resourceTable();

/// Serves texts from `table` instead of the resource library; null goes back to the library.
void setResourceTable(const QuonResTable* table);

} // namespace foundation::platform
