#include <foundation/file/TfileSystemEntity.h>
