// The file sink keeps the file stream as a member and lends it to the base class only while the
// file is open, so the base class's writing path serves both kinds of sink, and a closed sink can
// never write through a stale stream.
#include <foundation/diagnostics/TdebugOutputFile.h>

#include <cstdio>

// The name is copied: sinks are made from transient text (a line of the command file), and a
// sink must not depend on its creator keeping that text alive.
TdebugOutputFile::TdebugOutputFile(const char* fileName, unsigned bufferSize)
    : TdebugOutput(bufferSize), fFileName(fileName ? fileName : "") {}

TdebugOutputFile::~TdebugOutputFile() {
    close();
}

int TdebugOutputFile::open() {
    if (fState == kOpen)
        return 0;
    if (fFileName.empty())
        return -1;
    const std::ios::openmode mode =
        fState == kNeverOpened ? std::ios::out | std::ios::trunc : std::ios::out | std::ios::app;
    fFile.clear();
    fFile.open(fFileName, mode);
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
