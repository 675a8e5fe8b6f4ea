// Placeholder: filled by the work in progress on images.
#include "foundation/iff/ILimage.h"
