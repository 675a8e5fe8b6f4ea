// Placeholder: filled by the work in progress on images.
#include "foundation/image/TimageFile.h"
