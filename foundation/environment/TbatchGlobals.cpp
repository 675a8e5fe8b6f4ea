#include <foundation/environment/TbatchGlobals.h>
