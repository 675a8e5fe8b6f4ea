// strcasecmp folds case through the current locale's character tables.
#include "foundation/platform/collate.h"

#include <strings.h>

namespace foundation::platform {

int caseInsensitiveCompare(const char* a, const char* b) {
    return strcasecmp(a, b);
}

} // namespace foundation::platform
