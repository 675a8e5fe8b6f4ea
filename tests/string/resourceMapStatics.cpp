// Static objects of a client module filling the process-wide resource map during static
// initialisation, and a static initialiser reading it back. Whatever order the files are
// initialised in, gResourceMap is usable: it is constant-initialised (its definition is
// constinit, so the compiler refuses any change that would need a run-time constructor).
#include <foundation/string/resourceMap.h>

#include <string>

namespace {

CMapStringToRes gSection(gResourceMap, "Statics");
CMappedRes gGreeting(gSection, "greeting", "hello");
CMappedRes gAnswer(gSection, "answer", 42u);
CMappedRes gZero(gSection, "zero", 0);
CMappedRes gNoText(gSection, "no text", static_cast<const char*>(nullptr));

CMapStringToRes gOther(gResourceMap, "Statics.other");
CMappedRes gPath(gOther, "path", "/usr/share/quon");

} // namespace

// What a static initialiser read back, right after the registrations above.
std::string gResourceSeenAtStartup = GetResourceString("Statics", "greeting", "missing");
