// The table is a plain static array: registration happens from static initialisers of client
// modules, before any allocator or registry of ours can be relied on to exist.
#include <foundation/diagnostics/TdebugVariable.h>

namespace {

struct Entry {
    Tstring name;
    TdebugVariable::eDvType type = TdebugVariable::kDvUInt8;
    void* address = nullptr;
};

Entry theEntries[TdebugVariable::kMaxVariables];
unsigned theCount = 0;

} // namespace

void TdebugVariable::sAdd(const char* name, unsigned char* variable) {
    sAddDebugVariable(name, kDvUInt8, variable);
}

void TdebugVariable::sAdd(const char* name, int32_t* variable) {
    sAddDebugVariable(name, kDvInt32, variable);
}

void TdebugVariable::sAdd(const char* name, double* variable) {
    sAddDebugVariable(name, kDvDouble, variable);
}

void TdebugVariable::sAddDebugVariable(const char* name, eDvType type, void* variable) {
    if (theCount >= kMaxVariables)
        return;
    Entry& entry = theEntries[theCount];
    entry.name = Tstring(name);
    entry.type = type;
    entry.address = variable;
    ++theCount;
}

unsigned TdebugVariable::sCount() noexcept {
    return theCount;
}

Tstring TdebugVariable::sName(unsigned i) {
    return i < theCount ? theEntries[i].name : Tstring();
}

TdebugVariable::eDvType TdebugVariable::sType(unsigned i) noexcept {
    return i < theCount ? theEntries[i].type : kDvUInt8;
}

void* TdebugVariable::sAddress(unsigned i) noexcept {
    return i < theCount ? theEntries[i].address : nullptr;
}
