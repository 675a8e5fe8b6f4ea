// Signal descriptions from the C library.
#include "foundation/platform/signalName.h"

#include <string.h>

namespace foundation::platform {

const char* signalName(int number) noexcept {
    return ::strsignal(number);
}

} // namespace foundation::platform
