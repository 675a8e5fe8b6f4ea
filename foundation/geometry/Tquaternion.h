// Tquaternion: placeholder until the geometry types land.
#pragma once

#include <foundation/geometry/fwd.h>
