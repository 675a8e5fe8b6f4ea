#include <foundation/string/Tname.h>
