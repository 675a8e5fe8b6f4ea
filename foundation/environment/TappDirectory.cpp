#include <foundation/environment/TappDirectory.h>
