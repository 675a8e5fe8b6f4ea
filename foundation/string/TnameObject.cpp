#include <foundation/string/TnameObject.h>
