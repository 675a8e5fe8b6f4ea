#include <foundation/file/TfilePath.h>
