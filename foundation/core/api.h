// Export control for the shared library: symbols are hidden by default and FOUNDATION_API
// marks the classes and functions that callers link against.
#pragma once

#if defined(__GNUC__) || defined(__clang__)
#define FOUNDATION_API __attribute__((visibility("default")))
#else
#define FOUNDATION_API
#endif
