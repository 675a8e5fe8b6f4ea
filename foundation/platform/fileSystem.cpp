#include "foundation/platform/fileSystem.h"
