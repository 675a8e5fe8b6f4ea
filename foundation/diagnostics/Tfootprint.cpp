#include <foundation/diagnostics/Tfootprint.h>
