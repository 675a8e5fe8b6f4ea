// The system's description of a signal number, for the fault messages of programs that install
// the chunk-file library's signal handlers.
#pragma once

namespace foundation::platform {

/// The system's name of signal `number` ("Segmentation fault"), or null when it has none.
const char* signalName(int number) noexcept;

} // namespace foundation::platform
