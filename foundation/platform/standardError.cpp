// Error reports go through one redirectable stream.
#include "foundation/platform/standardError.h"

namespace foundation::platform {
namespace {
std::FILE* theStream = nullptr;
}

std::FILE* errorStream() {
    return theStream ? theStream : stderr;
}

void setErrorStream(std::FILE* stream) {
    theStream = stream;
}

} // namespace foundation::platform
