#include <foundation/environment/TglobalPrefMgr.h>
