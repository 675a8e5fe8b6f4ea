// The file sink keeps the file stream as a member and lends it to the base class only while the
// file is open, so the base class's writing path serves both kinds of sink, and a closed sink can
// never write through a stale stream.
#include <foundation/diagnostics/TdebugOutputFile.h>

#include "foundation/platform/fileSystem.h"
#include "foundation/platform/threads.h"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <vector>

namespace {

// The live file sinks, so that a sink never truncates a file that another one has written. Made
// once and never destroyed: sinks held by static objects may outlive any static registry. Sinks
// of several threads open, close and look at each other's state: the list and every sink's
// opening state are changed and read under one lock (constant-initialised, so static sinks may
// take it at load).
std::mutex theFileSinksLock;
using Guard = foundation::platform::ProcessGuard<std::mutex>;

std::vector<const TdebugOutputFile*>& theFileSinks() {
    static auto* sinks = new std::vector<const TdebugOutputFile*>;
    return *sinks;
}

// Whether another live sink has opened `name`, under any spelling (the same file by identity).
bool openedByAnother(const TdebugOutputFile* self, const std::string& name) {
    for (const TdebugOutputFile* other : theFileSinks())
        if (other != self && other->openState() != TdebugOutputFile::kNeverOpened &&
            (name == other->fileName() || foundation::platform::sameFile(name, other->fileName())))
            return true;
    return false;
}

} // namespace

// The name is copied: sinks are made from transient text (a line of the command file), and a
// sink must not depend on its creator keeping that text alive.
TdebugOutputFile::TdebugOutputFile(const char* fileName, unsigned bufferSize)
    : TdebugOutput(bufferSize), fFileName(fileName ? fileName : "") {
    Guard guard(theFileSinksLock);
    theFileSinks().push_back(this);
}

TdebugOutputFile::~TdebugOutputFile() {
    close();
    Guard guard(theFileSinksLock);
    auto& sinks = theFileSinks();
    sinks.erase(std::remove(sinks.begin(), sinks.end(), this), sinks.end());
}

// Every opening appends (each write goes to the end of the file, wherever another sink left it),
// after emptying the file on a sink's first opening unless another sink has written it: two
// sinks on one file then interleave their text instead of overwriting each other's.
int TdebugOutputFile::open() {
    if (fState == kOpen)
        return 0;
    if (fFileName.empty())
        return -1;
    Guard guard(theFileSinksLock);
    // The streams know no "append after truncating": the file is emptied by an opening of its
    // own, and a failure there shows in the opening that follows.
    if (fState == kNeverOpened && !openedByAnother(this, fFileName))
        std::ofstream(fFileName, std::ios::out | std::ios::trunc).close();
    fFile.clear();
    fFile.open(fFileName, std::ios::out | std::ios::app);
    if (!fFile.is_open()) {
        fFile.clear();
        return -1;
    }
    fState = kOpen;
    setStream(&fFile);
    return 0;
}

void TdebugOutputFile::close() {
    if (fState != kOpen)
        return;
    Guard guard(theFileSinksLock);
    setStream(nullptr);
    fFile.close();
    fFile.clear();
    fState = kClosed;
}

void TdebugOutputFile::getName(char* name) const {
    if (name)
        std::snprintf(name, kNameCapacity, "%s", fFileName.c_str());
}

void TdebugOutputFile::reportString(const char* text) {
    if (!text || open() != 0)
        return;
    TdebugOutput::reportString(text);
}

void TdebugOutputFile::reportString() {
    reportString(buffer());
}
